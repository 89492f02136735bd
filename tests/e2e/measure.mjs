// Figures for the report, not a test: the splash-to-main gap and a ScanResult-sized answer
// (about 20 MB) through the one-time token.
//   node tests/e2e/measure.mjs [runs]        (TWINSIFT_BINARY names the WebDriver build)
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, mappedWindows, waitFor, PAGE_POST } from './harness.mjs';

const runs = Number(process.argv[2] ?? 3);

async function handOver() {
  const app = await startApp();
  try {
    await app.switchToMain();
    // Installed while main is still hidden: the time its first frame after being shown is drawn.
    await app.driver.executeScript(`
      window.__shownAt = null;
      document.addEventListener('visibilitychange', () => {
        if (document.visibilityState !== 'visible' || window.__shownAt) return;
        window.__visibleAt = Date.now();
        requestAnimationFrame(() => requestAnimationFrame(() => { window.__shownAt = Date.now(); }));
      });`);
    const splash = await waitFor(async () => (await mappedWindows(app.display)).find((w) => w.width === 400), { what: 'splash' });
    const gone = await waitFor(async () => ((await mappedWindows(app.display)).some((w) => w.id === splash.id) ? null : Date.now()),
      { interval: 5, what: 'splash gone' });
    const mapped = await waitFor(async () => ((await mappedWindows(app.display)).some((w) => w.title === 'Quillmoor Twinsift') ? Date.now() : null),
      { interval: 5, what: 'main mapped' });
    const painted = await waitFor(() => app.driver.executeScript('return window.__shownAt'), { interval: 5, what: 'main painted' });
    const visible = await app.driver.executeScript('return window.__visibleAt');
    // X polling spawns xwininfo, so its figures are upper bounds; the page's own clock gives the
    // time from being shown to its first drawn frame.
    return { splashGoneToMainMapped: mapped - gone, shownToFirstFrame: painted - visible };
  } finally {
    await app.stop();
  }
}

async function largeReply(pairs) {
  const app = await startApp();
  try {
    const tree = join(app.root, 'tree');
    for (const side of ['a', 'b']) {
      mkdirSync(join(tree, side), { recursive: true });
      for (let i = 0; i < pairs; i++) writeFileSync(join(tree, side, `a-rather-long-file-name-for-a-realistic-row-${i}.txt`), `content ${i}`);
    }
    await app.waitForMainVisible();
    return await app.driver.executeAsyncScript(`const [tree, done] = arguments;
      const send = ${PAGE_POST};
      const post = (cmd, args) => send(JSON.stringify({cmd, args}));
      (async () => {
        const t0 = performance.now();
        const reply = await post('scan_duplicates', {paths: [tree], scanType: 'quick', scanDepth: 'all', allowedExtensions: []});
        const t1 = performance.now();
        // While the body streams, small calls keep going: their worst round trip is how long the
        // program's main thread was held.
        let worst = 0, calls = 0, streaming = true;
        const pinger = (async () => { while (streaming) { const s = performance.now(); await post('cancel_action', {}); worst = Math.max(worst, performance.now() - s); calls++; } })();
        // An answer in pieces carries its token before them; the whole text is what is timed here.
        const response = await fetch('app://localhost/__reply/' + (reply[0] === 'c' ? reply.slice(1, 33) : reply.slice(1)));
        const text = await response.text();
        const t2 = performance.now();
        streaming = false; await pinger;
        const groups = JSON.parse(text).groups.length;
        const t3 = performance.now();
        done({kind: reply[0], bytes: text.length, groups, scanAndToken: t1 - t0, fetch: t2 - t1, parse: t3 - t2, worstPing: worst, pings: calls});
      })().catch((e) => done({error: e.message}));`, tree);
  } finally {
    await app.stop();
  }
}

for (let i = 0; i < runs; i++) console.log('hand-over (ms after the splash unmapped)', await handOver());
if (!process.env.HANDOVER_ONLY) for (let i = 0; i < runs; i++) console.log('large reply', await largeReply(Number(process.env.PAIRS ?? 14000)));
