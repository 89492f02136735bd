// Start-up, the splash-to-main hand-over and the end of the process, seen from the X server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, startAppAtSplash, mappedWindows, screenSize, windowProperty, waitFor, sleep } from './harness.mjs';

const centred = (screen, w) => ({ x: Math.floor((screen.width - w.width) / 2), y: Math.floor((screen.height - w.height) / 2) });

test('only the splash shows at start; about 3 s later only the main window', async (t) => {
  const app = await startApp({ webdriver: false });
  t.after(() => app.stop());
  const screen = await screenSize(app.display);

  const [splash] = await waitFor(async () => {
    const shown = await mappedWindows(app.display);
    return shown.length > 0 ? shown : null;
  }, { timeout: 15000, what: 'the first window to be mapped' });
  const splashShownAt = Date.now();
  const shown = await mappedWindows(app.display);
  assert.equal(shown.length, 1, `only the splash is mapped: ${JSON.stringify(shown)}`);
  assert.deepEqual({ width: splash.width, height: splash.height }, { width: 400, height: 225 });
  assert.deepEqual({ x: splash.x, y: splash.y }, centred(screen, splash));
  assert.match(await windowProperty(app.display, splash.id, '_NET_WM_WINDOW_TYPE'), /_NET_WM_WINDOW_TYPE_SPLASH/);
  assert.match(await windowProperty(app.display, splash.id, '_NET_WM_STATE'), /_NET_WM_STATE_ABOVE/);
  // Motif hints with the decorations flag set and no decorations: frameless.
  assert.match(await windowProperty(app.display, splash.id, '_MOTIF_WM_HINTS'), /= 0x2, 0x0, 0x0/);

  await sleep(Math.max(0, splashShownAt + 2000 - Date.now()));
  const early = await mappedWindows(app.display);
  assert.deepEqual(early.map((w) => w.id), [splash.id], 'main is not shown before the hand-over');

  const [main] = await waitFor(async () => {
    const now = await mappedWindows(app.display);
    return now.length === 1 && now[0].id !== splash.id ? now : null;
  }, { timeout: 8000, interval: 20, what: 'the main window to replace the splash' });
  const gap = Date.now() - splashShownAt;
  assert.ok(gap > 2500 && gap < 5000, `hand-over ${gap} ms after the splash appeared`);
  assert.equal(main.title, 'Quillmoor Twinsift');
  assert.deepEqual({ width: main.width, height: main.height }, { width: 800, height: 600 });
  assert.deepEqual({ x: main.x, y: main.y }, centred(screen, main));
  // Whether main is above others is not asked here: its page keeps it on top for 2 s from its own
  // set-up, and without a window manager X keeps the first state GTK announced. The facility
  // tests check keep-above under openbox.
});

test('closing the main window ends the process with status 0', async (t) => {
  const app = await startApp();
  t.after(() => app.stop());
  await app.waitForMainVisible();
  // Closed from a timer so that the script's own answer is not lost with the window.
  await app.driver.executeScript('setTimeout(() => window.close(), 0)');
  assert.deepEqual(await app.waitForExit(10000), { code: 0, signal: null });
});

test('the splash page reaches the commands; a splash closed early leaves the hand-over to show main', async (t) => {
  const app = await startAppAtSplash({}, async (started) => {
    assert.deepEqual(await started.invoke('cancel_action', {}, 5000), { ok: true, text: 'null', blob: false });
    await started.driver.executeScript('setTimeout(() => window.close(), 0)');
  });
  t.after(() => app.stop());
  await waitFor(async () => (await mappedWindows(app.display)).length === 0, { what: 'the splash to close' });

  const exitedEarly = await Promise.race([app.exited, sleep(500).then(() => null)]);
  assert.equal(exitedEarly, null, 'the hidden main window keeps the program running');
  await app.waitForMainVisible();
  const shown = await mappedWindows(app.display);
  assert.deepEqual(shown.map((w) => w.title), ['Quillmoor Twinsift']);
});

test('Ctrl+Q quits at once, also during the splash phase', async (t) => {
  const app = await startApp({ webdriver: false });
  t.after(() => app.stop());
  const [splash] = await waitFor(async () => {
    const shown = await mappedWindows(app.display);
    return shown.length > 0 ? shown : null;
  }, { timeout: 15000, what: 'the splash' });
  const { execFileSync } = await import('node:child_process');
  execFileSync('xdotool', ['windowfocus', '--sync', splash.id, 'key', 'ctrl+q'], { env: { ...process.env, DISPLAY: app.display } });
  assert.deepEqual(await app.waitForExit(5000), { code: 0, signal: null });
});
