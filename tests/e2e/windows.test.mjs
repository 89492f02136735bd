// Start-up, the splash-to-main hand-over and the end of the process, seen from the X server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, startAppAtSplash, mappedWindows, screenSize, waitFor, sleep } from './harness.mjs';

const centred = (screen, w) => ({ x: Math.floor((screen.width - w.width) / 2), y: Math.floor((screen.height - w.height) / 2) });

test('only the splash shows at start, painted when it appears; about 3 s later only the main window', async (t) => {
  // The splash is mapped once its page has painted, and the hand-over closes it 3 s after
  // start-up whatever the load: a machine busy enough to take longer than that to paint it shows
  // main without a splash. Such a run is started afresh, up to three times.
  let app;
  let shown;
  for (let attempt = 1; ; attempt++) {
    app = await startApp({ webdriver: false, watchMap: { width: 400, height: 225 } });
    const started = app;
    shown = await waitFor(async () => {
      const now = await mappedWindows(started.display);
      return now.length > 0 ? now : null;
    }, { timeout: 15000, what: 'the first window to be mapped' });
    if (shown[0].width !== 800 || attempt === 3) break;
    t.diagnostic(`the splash was never shown (attempt ${attempt}): its page painted after the hand-over`);
    app.firstMap.catch(() => {});
    await app.stop();
  }
  t.after(() => app.stop());
  const screen = await screenSize(app.display);
  const splashShownAt = Date.now();
  assert.equal(shown.length, 1, `only the splash is mapped: ${JSON.stringify(shown)}`);
  const [splash] = shown;
  assert.deepEqual({ width: splash.width, height: splash.height }, { width: 400, height: 225 });
  // The splash is mapped once its page has painted, which on a busy machine leaves it little of
  // the 3 s before the hand-over closes it: what it announced is read by the watcher at its
  // mapping. Its picture is then on the screen within the moment GTK takes to draw the window;
  // that time is printed, not judged.
  const firstMap = await app.firstMap;
  t.diagnostic(`splash mapped to painted: ${firstMap.mappedToPaintedMs} ms (first sample painted: ${firstMap.firstSamplePainted})`);
  assert.equal(firstMap.painted, true, JSON.stringify(firstMap));
  assert.deepEqual({ x: firstMap.x, y: firstMap.y }, centred(screen, splash));
  // A normal window that the task switcher and the pager list, kept above the others.
  assert.deepEqual(firstMap.type, ['_NET_WM_WINDOW_TYPE_NORMAL'], JSON.stringify(firstMap.type));
  assert.ok(firstMap.state.includes('_NET_WM_STATE_ABOVE'), JSON.stringify(firstMap.state));
  assert.ok(!firstMap.state.some((s) => /SKIP_TASKBAR|SKIP_PAGER/.test(s)), JSON.stringify(firstMap.state));
  // Motif hints with the decorations flag set and no decorations: frameless.
  assert.deepEqual(firstMap.motif.slice(0, 3), [2, 0, 0]);

  await sleep(Math.max(0, app.startedAt + 2000 - Date.now()));
  const early = await mappedWindows(app.display);
  assert.ok(early.every((w) => w.id === splash.id), 'main is not shown before the hand-over');

  const [main] = await waitFor(async () => {
    const now = await mappedWindows(app.display);
    return now.length === 1 && now[0].id !== splash.id ? now : null;
  }, { timeout: 8000, interval: 20, what: 'the main window to replace the splash' });
  // The 3 s run from the loop's start, not from the splash's mapping, which waits for its page.
  const sinceStart = Date.now() - app.startedAt;
  const gap = Date.now() - splashShownAt;
  assert.ok(sinceStart > 3000 && gap < 5000, `hand-over ${sinceStart} ms after the start, ${gap} ms after the splash appeared`);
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
