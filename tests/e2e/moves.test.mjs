// Ending the program while a move to another volume is copying a file: the copy under way is
// removed before the process ends, the source stays, and one request to quit is enough. The
// copy is held at its first read (a fanotify hold by a helper), so it is under way whatever
// the machine's speed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp, mappedWindows, withTimeout, PAGE_POST } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const holdReads = process.env.TWINSIFT_HOLD_READS ?? resolve(here, '../../build/tests/e2e/twinsift-hold-reads');

// Starts the helper on `file`; resolves once it has marked the file (or cannot).
async function holdReadsOf(file) {
  const child = spawn(holdReads, [file], { stdio: ['pipe', 'pipe', 'inherit'] });
  const ended = new Promise((res) => child.once('exit', res));
  // Lines are kept until asked for: "held" may come before the test waits for it.
  const lines = [];
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (line) => (waiting.length ? waiting.shift()(line) : lines.push(line)));
  const next = () => (lines.length ? Promise.resolve(lines.shift()) : new Promise((res) => waiting.push(res)));
  const first = await withTimeout(next(), 10000, 'the read hold to start');
  return {
    available: first === 'ready',
    reason: first,
    held: () => withTimeout(next(), 30000, 'a read of the source to be held'),
    // Resolves once the helper has let the reads go and ended.
    release: () => {
      child.stdin.end();
      return withTimeout(ended, 10000, 'the read hold to end');
    },
    kill: () => child.kill('SIGKILL'),
  };
}

const ways = {
  'Ctrl+Q': async (app) => {
    const [main] = await mappedWindows(app.display);
    execFileSync('xdotool', ['windowfocus', '--sync', main.id, 'key', 'ctrl+q'], { env: { ...process.env, DISPLAY: app.display } });
  },
  // What the Exit dialog does last, and what ends the program when its last window closes.
  'closing the last window': (app) => app.driver.executeScript('setTimeout(() => window.close(), 0)'),
  SIGTERM: (app) => app.process.kill('SIGTERM'),
};

for (const [way, quit] of Object.entries(ways)) {
  test(`${way} during a move to another volume leaves the source and no partial copy`, async (t) => {
    const app = await startApp();
    t.after(() => app.stop());
    const source = join(app.root, 'big.bin'); // the build disk; the target is a tmpfs
    const bytes = Buffer.alloc(4 << 20, 7);
    writeFileSync(source, bytes);
    const target = mkdtempSync('/dev/shm/twinsift-e2e-target-');
    t.after(() => rmSync(target, { recursive: true, force: true }));
    const hold = await holdReadsOf(source);
    t.after(() => hold.kill());
    if (!hold.available) return t.skip(`reads cannot be held here (${hold.reason})`);

    await app.waitForMainVisible();
    // Sent without waiting for the answer, which never comes.
    await app.driver.executeScript(
      `const post = ${PAGE_POST};
      post(JSON.stringify({cmd: 'move_files_to_folder', args: {files: [arguments[0]], targetDir: arguments[1]}})).catch(() => {});`,
      source,
      target,
    );
    assert.equal(await hold.held(), 'held');
    const underWay = readdirSync(target);
    assert.equal(underWay.length, 1, `one copy under way: ${underWay}`);
    assert.match(underWay[0], /^\.twinsift-.*\.part$/);

    await quit(app);
    assert.deepEqual(await app.waitForExit(10000), { code: 0, signal: null });
    assert.deepEqual(readdirSync(target), []);
    await hold.release(); // only now may the source be read again
    assert.ok(readFileSync(source).equals(bytes), 'the source is whole');
  });
}
