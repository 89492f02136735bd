// A real XDND drop of files onto the main window (a GTK drag source driven by xdotool) reaches
// the page as twinsift://drag-drop events with the native paths.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp, appWindows, waitFor, sleep } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const dragSource = process.env.TWINSIFT_DRAG_SOURCE ?? resolve(here, '../../build/tests/e2e/twinsift-drag-source');

test('dragged files reach the page as enter, over and leave, or drop with their paths', async (t) => {
  const app = await startApp();
  t.after(() => app.stop());
  const folder = join(app.root, 'drop me');
  mkdirSync(folder);
  const paths = [join(folder, 'a file.txt'), join(folder, 'ünïcode.txt'), folder];
  writeFileSync(paths[0], 'a');
  writeFileSync(paths[1], 'b');

  await app.waitForMainVisible();
  await app.listen('twinsift://drag-drop');
  const source = spawn(dragSource, paths, { env: app.env, stdio: 'ignore' });
  t.after(() => source.kill('SIGKILL'));
  await waitFor(async () => (await appWindows(app.display)).some((w) => w.title === 'drag-source' && w.mapped), {
    what: 'the drag source window',
  });
  const main = (await appWindows(app.display)).find((w) => w.title === 'Quillmoor Twinsift' && w.mapped);
  const xdotool = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: app.display } });
  const glide = async (from, to) => {
    for (let step = 1; step <= 10; step++) {
      xdotool('mousemove', String(Math.round(from.x + ((to.x - from.x) * step) / 10)), String(Math.round(from.y + ((to.y - from.y) * step) / 10)));
      await sleep(40);
    }
  };
  const start = { x: 60, y: 60 };
  const target = { x: main.x + 200, y: main.y + 150 };
  const seen = async () => (await app.recordedEvents()).map((e) => ({ event: e.event, ...JSON.parse(e.payload) }));

  // First a drag that passes over the window and is released back on the source: a leave.
  xdotool('mousemove', '60', '60', 'mousedown', '1');
  await glide(start, target);
  await glide(target, start);
  xdotool('mouseup', '1');
  const passed = await waitFor(async () => {
    const events = await seen();
    return events.some((e) => e.type === 'leave') ? events : null;
  }, { what: 'the leave event' });
  assert.deepEqual(passed.at(-1), { event: 'twinsift://drag-drop', type: 'leave', paths: [], position: { x: 0, y: 0 } });
  assert.equal(passed[0].type, 'enter');
  assert.deepEqual(passed[0].paths, paths);
  const before = passed.length;

  // Then a drop onto the window.
  // The refused drag snaps back first; a new drag starts only after that.
  await sleep(1000);
  xdotool('mousemove', '62', '62', 'mousedown', '1');
  await glide(start, target);
  await sleep(100);
  xdotool('mouseup', '1');

  const events = (await waitFor(async () => {
    const all = await seen();
    return all.some((e) => e.type === 'drop') ? all : null;
  }, { what: 'the drop event' })).slice(before);
  assert.ok(events.every((e) => e.event === 'twinsift://drag-drop'));
  assert.equal(events[0].type, 'enter');
  assert.ok(events.some((e) => e.type === 'over'), JSON.stringify(events.map((e) => e.type)));
  const drop = events.at(-1);
  assert.equal(drop.type, 'drop');
  assert.deepEqual(drop.paths, paths);
  assert.deepEqual(drop.position, { x: 200, y: 150 });
  assert.ok(!events.some((e) => e.type === 'leave'), 'the leave before a drop is not sent');
});
