// The whole road a user waits on: scans started from the real window of the real program under
// Xvfb (a real drop of the folder, Next, the scan type, Start Scan), timed by the page itself, next
// to the engine's own time on the same tree in the same run (scan_bench, run alternately with the
// window). Figures for bench/README.md, not a test.
//
//   node bench/ui_bench.mjs BUILD_DIR [runs] [trees] [modes]
//
// BUILD_DIR is a build with the tests and WebDriver (scripts/build.sh test gives build/test); it
// must hold src/app/twinsift-webdriver, bench/scan_bench, bench/bench_make_tree,
// bench/bench_make_pairs and tests/e2e/twinsift-drag-source. runs defaults to 2; trees is a comma
// list of "tree" (300,000 files) and "pairs" (100,000 identical pairs), modes of "quick" and
// "deep" (both by default). The trees are built under BENCH_ROOT (default /work/tmp-results)
// when missing; remove them afterwards. TWINSIFT_BINARY may name another program to drive (a copy
// of an older build, for a before-and-after). BENCH_VERBOSE=1 also prints the page's long frame
// gaps, each script of events the page received (when, how long, how many, how big), when the
// scan's answer reached the page, the page's time in JSON.parse and in joining long lists, each
// flush of streamed groups (its callback, the render it caused, the wait for the next frame and
// that frame) and the CPU time of the program's main thread.
//
// Per run it prints, in seconds or milliseconds:
//   engine      scan_bench's scan_s and first_batch_s (when the engine has formed the first groups)
//   list        Start Scan (the click) to the full list with its default marks, drawn
//   ratio       list / engine
//   page thread CPU time of the web process's main thread over the same span (the page's scripts,
//               the events' delivery, layout and drawing): less noisy than `list` on a busy machine
//   first       the click to the first group card drawn, and its lag behind first_batch_s
//   gap         the longest pause between two page frames (requestAnimationFrame) from the click
//               to the marks drawn, with when it began
//   ping        the longest answer time of get_path_info sent every 50 ms during the scan,
//               counted from when it was due (a page that is held sends it late)
//   mem         peak resident memory (VmHWM) of the program and of its largest web process, to the
//               end of the run and, for the web process, to the full list (before the clicks and
//               the scroll)
//   mark        a real click on a mark box to the next frame drawn after it, worst of five
//   scroll      the longest frame gap while the list scrolls 500 px a frame for two seconds
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { By } from 'selenium-webdriver';

const build = resolve(process.argv[2] ?? 'build/test');
const runs = Number(process.argv[3] ?? 2);
const trees = (process.argv[4] ?? 'tree,pairs').split(',');
const modes = (process.argv[5] ?? 'quick,deep').split(',');
const root = process.env.BENCH_ROOT ?? '/work/tmp-results';
// TWINSIFT_BINARY, when set, names another build of the program to drive (an older one, say).
process.env.TWINSIFT_BINARY ??= join(build, 'src/app/twinsift-webdriver');
process.env.TWINSIFT_DRAG_SOURCE = join(build, 'tests/e2e/twinsift-drag-source');
const { startApp, waitFor, sleep, PAGE_POST } = await import('../tests/e2e/harness.mjs');

function ensureTree(name) {
  const dir = join(root, name);
  if (!existsSync(dir)) {
    console.log(`building ${dir}...`);
    execFileSync(join(build, 'bench', name === 'pairs' ? 'bench_make_pairs' : 'bench_make_tree'), [dir], { stdio: 'inherit' });
  }
  // Warm: every byte once, so that neither side pays for the disk.
  execFileSync('sh', ['-c', `find "${dir}" -type f -print0 | xargs -0 cat > /dev/null`]);
  return dir;
}

function engine(mode, dir) {
  const out = execFileSync(join(build, 'bench/scan_bench'), [mode, dir], { encoding: 'utf8', maxBuffer: 1 << 20 });
  const fields = Object.fromEntries(out.trim().split(' ').map((kv) => kv.split('=')));
  return { scan: Number(fields.scan_s), firstBatch: Number(fields.first_batch_s), groups: Number(fields.groups), marks: Number(fields.grouped_files) - Number(fields.groups) };
}

/** VmHWM in MB of `pid` and of its descendants by name. */
function peaks(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const ppid = Number(stat.slice(close + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push({ pid: Number(entry), comm });
    } catch {}
  }
  const hwm = (p) => {
    try {
      return Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${p}/status`, 'utf8'))[1]) / 1024;
    } catch {
      return 0;
    }
  };
  let web = 0;
  let webPid = null;
  const walk = (p) => {
    for (const child of children.get(p) ?? []) {
      if (child.comm.startsWith('WebKitWebProces') && hwm(child.pid) >= web) {
        web = hwm(child.pid);
        webPid = child.pid;
      }
      walk(child.pid);
    }
  };
  walk(pid);
  return { program: hwm(pid), web, webPid };
}

/** CPU seconds the main thread of process `pid` has used (user and system). */
function mainThreadCpu(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100;
  } catch {
    return null;
  }
}

// Installed on the configuration screen, before Start Scan is clicked: frame gaps, the pinger,
// the first card and the full list with its marks, all on the page's own clock.
const INSTRUMENT = `
const [expectedGroups, expectedMarks, pingPath] = arguments;
const B = window.__bench = { clickAt: null, firstCardAt: null, firstDrawnAt: null, doneAt: null, doneDrawnAt: null,
  maxGap: 0, maxGapAt: 0, longGaps: [], pings: [], slowPings: [], finished: false };
const afterPaint = (fn) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = () => fn(performance.now()); c.port2.postMessage(0); });
const post = (cmd, args) => (${PAGE_POST})(JSON.stringify({ cmd, args }));
function frames() {
  let last = performance.now();
  const frame = () => {
    const now = performance.now();
    const gap = now - last;
    if (gap > B.maxGap) { B.maxGap = gap; B.maxGapAt = last - B.clickAt; }
    if (gap > 100) B.longGaps.push([Math.round(last - B.clickAt), Math.round(gap)]);
    last = now;
    if (!B.finished) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}
function pinger() {
  const t0 = performance.now();
  let slot = 0;
  const tick = () => {
    if (B.finished) return;
    const due = t0 + slot * 50;
    post('get_path_info', { path: pingPath }).then(() => {
      const took = performance.now() - due;
      B.pings.push(took);
      if (took > 100) B.slowPings.push([Math.round(due - B.clickAt), Math.round(took)]);
    });
    slot = Math.floor((performance.now() - t0) / 50) + 1;
    setTimeout(tick, Math.max(0, t0 + slot * 50 - performance.now()));
  };
  tick();
}
function check() {
  const now = performance.now();
  if (B.firstCardAt === null && document.querySelector('[data-testid="group-card"]')) {
    B.firstCardAt = now;
    afterPaint((t) => (B.firstDrawnAt = t));
  }
  if (B.doneAt !== null) return;
  const marks = document.querySelector('[data-testid="marked-summary"]');
  const summary = document.querySelector('[data-testid="results-summary"]');
  if (marks && summary && parseInt(marks.textContent, 10) === expectedMarks && summary.textContent.includes(expectedGroups + ' CLUSTERS')) {
    B.doneAt = now;
    afterPaint((t) => { B.doneDrawnAt = t; B.finished = true; });
  }
}
// Deliveries: each program event reaches the page as a dispatchEvent call in a script the
// platform evaluates; consecutive calls less than 1 ms apart belong to one script.
B.scripts = [];
const dispatch = window.dispatchEvent.bind(window);
window.dispatchEvent = (e) => {
  if (e.type !== 'twinsift:event') return dispatch(e);
  const t0 = performance.now();
  const result = dispatch(e);
  const t1 = performance.now();
  const last = B.scripts[B.scripts.length - 1];
  if (last && t0 - last.end < 1) { last.end = t1; last.events++; last.handlers += t1 - t0; last.bytes += e.detail.payload.length; }
  else B.scripts.push({ start: t0, end: t1, events: 1, handlers: t1 - t0, bytes: e.detail.payload.length });
  return result;
};
// Time spent in JSON.parse and in joining big lists, for the verbose breakdown.
B.parseMs = 0; B.parseBytes = 0; B.joinMs = 0;
const parse = JSON.parse;
JSON.parse = function (text, reviver) {
  const t0 = performance.now();
  try { return parse(text, reviver); } finally { B.parseMs += performance.now() - t0; B.parseBytes += typeof text === 'string' ? text.length : 0; }
};
const join = Array.prototype.join;
Array.prototype.join = function (sep) {
  if (this.length < 1000) return join.call(this, sep);
  const t0 = performance.now();
  try { return join.call(this, sep); } finally { B.joinMs += performance.now() - t0; }
};
// The flushes (the page's 500 ms timer): the callback, the render it scheduled, the wait for the
// next frame and that frame's style, layout and paint.
B.flushes = [];
const setEvery = window.setInterval;
window.setInterval = (fn, ms, ...rest) => ms !== 500 ? setEvery(fn, ms, ...rest) : setEvery(() => {
  const t0 = performance.now();
  fn();
  const t1 = performance.now();
  queueMicrotask(() => {
    const t2 = performance.now();
    requestAnimationFrame(() => {
      const t3 = performance.now();
      setTimeout(() => B.flushes.push([t0 - B.clickAt, t1 - t0, t2 - t1, t3 - t2, performance.now() - t3].map(Math.round)), 0);
    });
  });
}, ms);
// When the scan's answer reached the page (the reply of the one call that answers in pieces or
// with much text).
B.answerAt = null;
document.addEventListener('twinsift:reply', (e) => {
  if (B.clickAt !== null && typeof e.detail === 'string' && (e.detail.length > 100000 || e.detail.slice(0, 40).includes(String.fromCharCode(10) + '+c'))) B.answerAt = performance.now() - B.clickAt;
});
new MutationObserver(check).observe(document.body, { subtree: true, childList: true, characterData: true });
document.addEventListener('click', (e) => {
  if (B.clickAt !== null || e.target.closest('button')?.textContent.trim() !== 'Start Scan') return;
  B.clickAt = performance.now();
  frames();
  pinger();
}, true);
`;

// A real click on a box; the page times it from the click event to the frame after it.
const MARK_PROBE = `
window.__mark = null;
// Only the click on the box counts; another click first (a label, a hovered tip) would otherwise
// use up a listener that removes itself.
const onClick = (e) => {
  if (!(e.target instanceof HTMLInputElement)) return;
  document.removeEventListener('click', onClick, true);
  const at = performance.now();
  requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = () => (window.__mark = performance.now() - at); c.port2.postMessage(0); });
};
document.addEventListener('click', onClick, true);`;

const SCROLL_PROBE = `
const done = arguments[arguments.length - 1];
const list = document.querySelector('[data-testid="group-list"]');
const start = performance.now();
let last = start, worst = 0, frames = 0;
const frame = () => {
  const now = performance.now();
  worst = Math.max(worst, now - last);
  last = now;
  frames++;
  list.scrollTop += 500;
  if (now - start < 2000) requestAnimationFrame(frame);
  else done({ worst, frames, top: list.scrollTop });
};
requestAnimationFrame(frame);`;

async function windowRun(mode, dir, expected) {
  const app = await startApp();
  const step = (what) => process.env.BENCH_VERBOSE && console.log(`  ${new Date().toISOString()} ${what}`);
  try {
    await app.waitForMainVisible();
    await app.dropPaths([dir]);
    await waitFor(async () => (await app.driver.findElements(By.css('[data-testid="item-count"]'))).length === 1, { what: 'the dropped folder' });
    await app.clickText('Next →');
    await (await app.driver.findElement(By.css(`input[name="scanType"][value="${mode}"]`))).click();
    // The small command: the size of one file (a folder would be walked whole).
    let pingPath = dir;
    while (statSync(pingPath).isDirectory()) pingPath = join(pingPath, readdirSync(pingPath).sort()[0]);
    await app.driver.executeScript(INSTRUMENT, expected.groups, expected.marks, pingPath);
    // The page's web process (the largest one): its main thread's CPU time from here to the list.
    const { webPid } = peaks(app.process.pid);
    const cpuBefore = mainThreadCpu(webPid);
    const programBefore = mainThreadCpu(app.process.pid);
    step('start scan');
    await app.clickText('Start Scan');
    if (process.env.BENCH_VERBOSE) {
      const watch = setInterval(async () => {
        try {
          step(JSON.stringify(await app.driver.executeScript(`const b = window.__bench; return { ...b, pings: b.pings.length, longGaps: b.longGaps.length, slowPings: b.slowPings.length,
            marks: document.querySelector('[data-testid="marked-summary"]')?.textContent, summary: document.querySelector('[data-testid="results-summary"]')?.textContent }`)));
        } catch (error) { step(error.message); }
      }, 5000);
      app.stopWatch = () => clearInterval(watch);
    }
    const b = await waitFor(() => app.driver.executeScript('return window.__bench.finished && window.__bench'), {
      timeout: 600000,
      interval: 250,
      what: 'the full list with its marks',
    });
    const pageCpu = cpuBefore === null ? null : mainThreadCpu(webPid) - cpuBefore;
    const programCpu = programBefore === null ? null : mainThreadCpu(app.process.pid) - programBefore;
    step('list complete');
    app.stopWatch?.();
    const mem = peaks(app.process.pid);

    const marks = [];
    const boxes = await app.driver.findElements(By.css('[data-testid="file-row"] input'));
    for (const box of boxes.slice(0, 5)) {
      await app.driver.executeScript(MARK_PROBE);
      await box.click();
      marks.push(await waitFor(() => app.driver.executeScript('return window.__mark'), { what: 'the mark to be drawn' }));
      await sleep(100);
    }
    const scroll = await app.driver.executeAsyncScript(SCROLL_PROBE);
    const after = peaks(app.process.pid);
    return {
      list: (b.doneDrawnAt - b.clickAt) / 1000,
      first: b.firstDrawnAt === null ? null : (b.firstDrawnAt - b.clickAt) / 1000,
      gap: b.maxGap,
      gapAt: b.maxGapAt / 1000,
      longGaps: b.longGaps,
      flushes: b.flushes,
      slowPings: b.slowPings,
      answerAt: b.answerAt, parseMs: b.parseMs, parseBytes: b.parseBytes, joinMs: b.joinMs,
      handlersMs: b.scripts.reduce((sum, x) => sum + x.handlers, 0),
      scripts: b.scripts.map((x) => [Math.round(x.start - b.clickAt), Math.round(x.end - x.start), x.events, Math.round(x.handlers), x.bytes]),
      ping: Math.max(0, ...b.pings),
      pings: b.pings.length,
      mem: { program: Math.max(mem.program, after.program), web: Math.max(mem.web, after.web), webAtList: mem.web },
      pageCpu,
      programCpu,
      mark: Math.max(...marks),
      marks,
      scroll,
    };
  } finally {
    await app.stop();
  }
}

const f = (x, d = 2) => (x === null || x === undefined ? '-' : x.toFixed(d));
console.log(`ui_bench: build ${build}, ${runs} run(s), load ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
for (const tree of trees) {
  const dir = ensureTree(tree);
  for (const mode of modes) {
    for (let run = 1; run <= runs; run++) {
      const e = engine(mode, dir);
      if (process.env.BENCH_VERBOSE) console.log('  engine', JSON.stringify(e));
      // A machine busy with other work can miss the harness's start-up limits; one more try.
      const w = await windowRun(mode, dir, e).catch((error) => {
        console.log(`  retrying after: ${error.message.split('\n')[0]}`);
        return windowRun(mode, dir, e);
      });
      console.log(
        `${tree} ${mode} #${run}: engine ${f(e.scan)} s (first batch ${f(e.firstBatch)} s), ${e.groups} groups | ` +
          `list ${f(w.list)} s, ratio ${f(w.list / e.scan)}, page thread ${f(w.pageCpu)} s | first ${f(w.first)} s (lag ${f(w.first === null ? null : w.first - e.firstBatch)} s) | ` +
          `gap ${f(w.gap, 0)} ms at ${f(w.gapAt)} s | ping ${f(w.ping, 0)} ms (${w.pings}) | ` +
          `mem program ${f(w.mem.program, 0)} MB, web ${f(w.mem.web, 0)} MB (${f(w.mem.webAtList, 0)} at the list) | mark ${f(w.mark, 0)} ms | ` +
          `scroll gap ${f(w.scroll.worst, 0)} ms (${w.scroll.frames} frames) | load ${readFileSync('/proc/loadavg', 'utf8').split(' ')[0]}`,
      );
      if (process.env.BENCH_VERBOSE) {
        console.log(`  page: answer at ${f(w.answerAt, 0)} ms, JSON.parse ${f(w.parseMs, 0)} ms (${w.parseBytes} chars), join ${f(w.joinMs, 0)} ms, event handlers ${f(w.handlersMs, 0)} ms, program main thread ${f(w.programCpu)} s`);
        console.log('  long gaps [start ms, ms]:', JSON.stringify(w.longGaps));
        console.log('  flushes [at ms, callback, render, to frame, frame ms]:', JSON.stringify(w.flushes));
        console.log('  slow answers [sent ms, ms]:', JSON.stringify(w.slowPings));
        console.log('  mark clicks [ms]:', JSON.stringify(w.marks.map(Math.round)));
        console.log('  event scripts [start ms, ms, events, ms in handlers, payload bytes]:', JSON.stringify(w.scripts.filter((x) => x[2] > 1)));
      }
    }
  }
}
