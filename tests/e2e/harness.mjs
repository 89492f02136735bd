// The window-test harness: runs the real program under its own X server and drives its pages
// through WebKitWebDriver.
//
//   const app = await startApp();            // Xvfb, temp HOME, the program, WebDriver attached
//   await app.waitForMainVisible();
//   const answer = await app.invoke('get_path_info', { path });   // {ok, text} or {ok:false, error}
//   await app.stop();                         // always: kills everything it started
//
// The program is started by the harness itself (not by WebDriver), with WEBKIT_INSPECTOR_SERVER
// set, and WebKitWebDriver attaches to it with --target. So the harness owns the process and
// sees its output and its exit status, and a client that cannot reach the program fails by
// timeout instead of hanging.
//
// Environment: TWINSIFT_BINARY names the program with WebDriver support (CTest sets it to the
// twinsift-webdriver target); TWINSIFT_E2E_KEEP=1 keeps the temporary folders for inspection;
// TWINSIFT_E2E_ARTIFACTS names the folder for screenshots (default build/test/e2e-artifacts);
// TWINSIFT_MAP_WATCH names the helper that times a window's first paint after its mapping.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, openSync, closeSync, readFileSync, writeFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { createServer, connect } from 'node:net';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const execFileP = promisify(execFile);

/** The browserName the program answers to in WebDriver sessions (its product name). */
export const BROWSER_NAME = 'Quillmoor Twinsift';

/** The program to test: TWINSIFT_BINARY, else the usual build folder's test program. */
export function appBinary() {
  return process.env.TWINSIFT_BINARY ?? resolve(here, '../../build/src/app/twinsift-webdriver');
}

/**
 * A page-side function, as script text, that posts one message text through the platform's
 * channel bridge (the document events "twinsift:call" and "twinsift:reply") and resolves with
 * the raw reply ("v..." or "b...") or rejects with an Error carrying the failure text. Use it in
 * scripts run in a page: `const post = ${PAGE_POST}; post(text).then(...)`.
 */
export const PAGE_POST = `((text) => new Promise((resolve, reject) => {
  const id = 'test-' + Math.random().toString(36).slice(2) + '-' + Date.now();
  const onReply = (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string' || !detail.startsWith(id + '\\n')) return;
    document.removeEventListener('twinsift:reply', onReply);
    const body = detail.slice(id.length + 2);
    if (detail[id.length + 1] === '+') resolve(body); else reject(new Error(body));
  };
  document.addEventListener('twinsift:reply', onReply);
  if (document.dispatchEvent(new CustomEvent('twinsift:call', {detail: id + '\\n' + text, cancelable: true}))) {
    document.removeEventListener('twinsift:reply', onReply);
    reject(new Error('no channel bridge in this document'));
  }
}))`;

/** Rejects with a message naming `what` when `promise` has not settled within `ms`. */
export function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

/**
 * Runs `work` while no other test process on this machine runs a drag. Drags on several
 * displays at once, each with its program and web process starting, starve one another's
 * answers to the drag motions and stall. A lock folder older than a minute was left by a test
 * that died and is taken over.
 */
async function oneDragAtATime(work) {
  const lock = join(tmpdir(), 'twinsift-e2e-drag.lock');
  for (;;) {
    try {
      mkdirSync(lock);
      break;
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
      try {
        if (Date.now() - statSync(lock).mtimeMs > 60000) rmSync(lock, { recursive: true, force: true });
      } catch {}
      await sleep(100);
    }
  }
  try {
    return await work();
  } finally {
    rmSync(lock, { recursive: true, force: true });
  }
}

/** Polls `probe` until it returns a truthy value (which is returned) or `timeout` ms pass. */
export async function waitFor(probe, { timeout = 10000, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > end) {
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
    }
    await sleep(interval);
  }
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A TCP port that was free a moment ago on 127.0.0.1. */
export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

function portAccepts(port) {
  return new Promise((res) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      res(true);
    });
    socket.once('error', () => res(false));
  });
}

// Every process the harness starts, so that none outlives the test run, even on a crash.
const children = new Set();
process.on('exit', () => {
  for (const child of children) {
    try {
      process.kill(child.pid, 'SIGKILL');
    } catch {}
  }
});

/** Starts `command` and tracks it; resolves `exited` with {code, signal} when it ends. */
function startProcess(command, args, { env, logFile }) {
  const out = logFile ? openSync(logFile, 'a') : 'ignore';
  const child = spawn(command, args, { env, stdio: ['ignore', out, out] });
  if (logFile) closeSync(out);
  children.add(child);
  child.exited = new Promise((res) => {
    child.once('exit', (code, signal) => {
      children.delete(child);
      res({ code, signal });
    });
    child.once('error', (error) => {
      children.delete(child);
      res({ code: null, signal: null, error });
    });
  });
  return child;
}

async function stopProcess(child, ms = 3000) {
  if (!child || !children.has(child)) return child ? child.exited : undefined;
  child.kill('SIGTERM');
  const done = await Promise.race([child.exited, sleep(ms).then(() => null)]);
  if (done) return done;
  child.kill('SIGKILL');
  return child.exited;
}

/**
 * An X server of our own (Xvfb picks a free display itself through -displayfd), optionally with
 * openbox as window manager for tests of maximise, minimise and keep-above.
 */
export async function startDisplay({ windowManager = false, size = '1600x1000x24', logFile } = {}) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', size, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', logFile ? openSync(logFile, 'a') : 'ignore', 'pipe'],
  });
  children.add(xvfb);
  xvfb.exited = new Promise((res) => xvfb.once('exit', (code, signal) => (children.delete(xvfb), res({ code, signal }))));
  const number = await withTimeout(
    new Promise((res, reject) => {
      let text = '';
      xvfb.stdio[3].on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) res(text.trim());
      });
      xvfb.once('exit', () => reject(new Error('Xvfb ended at start')));
    }),
    10000,
    'Xvfb to start',
  );
  const display = `:${number}`;
  let wm;
  if (windowManager) {
    wm = startProcess('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, logFile });
    await waitFor(async () => (await xprop(display, ['-root', '_NET_SUPPORTING_WM_CHECK'])).includes('window id'), {
      timeout: 10000,
      what: 'openbox to start',
    });
  }
  return {
    display,
    async stop() {
      await stopProcess(wm);
      await stopProcess(xvfb);
    },
  };
}

async function xprop(display, args) {
  try {
    const { stdout } = await execFileP('xprop', ['-display', display, ...args], { timeout: 5000 });
    return stdout;
  } catch (error) {
    return error.stdout ?? '';
  }
}

/**
 * The program's top-level X windows (WebKit's own helper windows left out): id, title, size,
 * position and whether they are mapped. Without a window manager they are the root's children.
 */
export async function appWindows(display) {
  const { stdout } = await execFileP('xwininfo', ['-display', display, '-root', '-children'], { timeout: 5000 });
  const windows = [];
  const re = /^\s+(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)): \("([^"]*)" "([^"]*)"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/gm;
  for (const m of stdout.matchAll(re)) {
    if (m[3] === 'WebKitWebProcess') continue;
    const info = await execFileP('xwininfo', ['-display', display, '-id', m[1]], { timeout: 5000 });
    const mapped = /Map State: IsViewable/.test(info.stdout);
    const abs = /Absolute upper-left X:\s+(-?\d+)[\s\S]*Absolute upper-left Y:\s+(-?\d+)/.exec(info.stdout);
    windows.push({
      id: m[1],
      title: m[2] ?? '',
      instance: m[3],
      width: Number(m[5]),
      height: Number(m[6]),
      x: abs ? Number(abs[1]) : Number(m[7]),
      y: abs ? Number(abs[2]) : Number(m[8]),
      mapped,
    });
  }
  return windows;
}

/** The mapped windows of the program. */
export async function mappedWindows(display) {
  return (await appWindows(display)).filter((w) => w.mapped && !(w.width <= 10 && w.height <= 10));
}

/** The value of an X property of a window, as xprop prints it ("" when absent). */
export async function windowProperty(display, id, property) {
  return xprop(display, ['-id', id, property]);
}

/** The screen size of `display`. */
export async function screenSize(display) {
  const { stdout } = await execFileP('xwininfo', ['-display', display, '-root'], { timeout: 5000 });
  return { width: Number(/Width: (\d+)/.exec(stdout)[1]), height: Number(/Height: (\d+)/.exec(stdout)[1]) };
}

/** A temporary home with XDG folders, so that nothing a test does reaches the real home. */
function makeHome() {
  const root = mkdtempSync(join(tmpdir(), 'twinsift-e2e-'));
  const home = join(root, 'home');
  const dirs = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_STATE_HOME: join(home, '.local/state'),
    XDG_RUNTIME_DIR: join(root, 'runtime'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  mkdirSync(join(home, 'Desktop'), { recursive: true });
  return { root, home, dirs };
}

/** The environment the program and WebKitWebDriver run with. */
function programEnv(display, dirs, extra) {
  const env = { ...process.env, ...dirs, DISPLAY: display, GSETTINGS_BACKEND: 'memory', WEBKIT_DISABLE_DMABUF_RENDERER: '1', ...extra };
  delete env.GTK_USE_PORTAL;
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  return env;
}

/**
 * Watches `display` for the first window of `width` x `height` to be mapped; resolves, once the
 * watcher is in place, to a promise of its report: {mapped, x, y, type, state, motif (as the
 * window announced them when it was mapped), painted, mappedToPaintedMs, firstSamplePainted}
 * (see map_watch.cpp).
 */
async function watchFirstMap(display, env, { width, height }) {
  const binary = process.env.TWINSIFT_MAP_WATCH ?? resolve(here, '../../build/test/tests/e2e/twinsift-map-watch');
  const watcher = spawn(binary, [String(width), String(height), '60'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  children.add(watcher);
  let out = '';
  const report = new Promise((res, reject) => {
    // 'close' rather than 'exit': the report may still be in the pipe when the watcher exits.
    watcher.once('close', () => {
      children.delete(watcher);
      try {
        res(JSON.parse(out.trim().split('\n').pop()));
      } catch (error) {
        reject(new Error(`the map watcher said: ${out}`));
      }
    });
  });
  await withTimeout(new Promise((res) => watcher.stdout.on('data', (chunk) => ((out += chunk), out.includes('watching') && res()))), 10000, 'the map watcher');
  return { report };
}

/**
 * Starts a display, the program and (unless `webdriver` is false) a WebDriver session attached
 * to it. Options: windowManager (openbox), env (more environment for the program), binary,
 * watchMap ({width, height}: app.firstMap then resolves to the first paint of the first window
 * of that size, timed from its mapping by an X client started before the program), screen (the
 * display's size, as Xvfb takes it: "1600x1000x24" by default).
 * Returns an App; call app.stop() in a finally block (or t.after).
 */
export async function startApp({ windowManager = false, webdriver = true, env = {}, binary = appBinary(), watchMap, screen } = {}) {
  const { root, home, dirs } = makeHome();
  const logFile = join(root, 'program.log');
  const app = new App({ root, home, logFile });
  try {
    app.screen = await startDisplay({ windowManager, size: screen, logFile: join(root, 'display.log') });
    app.display = app.screen.display;
    const inspectorPort = webdriver ? await freePort() : undefined;
    const extra = webdriver ? { WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`, ...env } : env;
    app.env = programEnv(app.display, dirs, extra);
    if (watchMap) app.firstMap = (await watchFirstMap(app.display, app.env, watchMap)).report;
    app.startedAt = Date.now();
    app.process = startProcess(binary, [], { env: app.env, logFile });
    app.exited = app.process.exited;
    if (webdriver) await app.attachDriver(inspectorPort);
    return app;
  } catch (error) {
    await app.stop().catch(() => {});
    error.message += `\n--- program log ---\n${app.log()}`;
    throw error;
  }
}

/**
 * Starts the program and runs `atSplash(app)` while its splash page still lives. The splash closes
 * 3 s after start-up however loaded the machine is, so a busy machine can miss it (the program
 * took longer to show it, or the calls ran past its end); then the program is started afresh, up
 * to `attempts` times. Resolves the running program, left at whatever window `atSplash` ended on.
 */
export async function startAppAtSplash(options, atSplash, attempts = 3) {
  for (let attempt = 1; ; attempt++) {
    const app = await startApp(options);
    try {
      await app.switchToPage('/splash.html', 8000);
      await atSplash(app);
      return app;
    } catch (error) {
      await app.stop().catch(() => {});
      if (attempt >= attempts) throw error;
      console.log(`# the splash phase was missed (attempt ${attempt}): ${error.message.split('\n')[0]}`);
    }
  }
}

export class App {
  constructor({ root, home, logFile }) {
    this.root = root;
    this.home = home;
    this.logFile = logFile;
  }

  /** What the program wrote to stdout and stderr so far. */
  log() {
    try {
      return readFileSync(this.logFile, 'utf8');
    } catch {
      return '';
    }
  }

  async attachDriver(inspectorPort) {
    const { Builder } = await import('selenium-webdriver');
    await waitFor(() => portAccepts(inspectorPort), { timeout: 15000, what: 'the program inspector server' });
    const driverPort = await freePort();
    this.webdriverProcess = startProcess(
      '/usr/bin/WebKitWebDriver',
      [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`],
      { env: this.env, logFile: join(this.root, 'webdriver.log') },
    );
    await waitFor(() => portAccepts(driverPort), { timeout: 15000, what: 'WebKitWebDriver' });
    this.driver = await withTimeout(
      new Builder().usingServer(`http://127.0.0.1:${driverPort}`).withCapabilities({ browserName: BROWSER_NAME }).build(),
      20000,
      'a WebDriver session with the program',
    );
    await withTimeout(this.driver.manage().setTimeouts({ script: 20000, pageLoad: 20000 }), 5000, 'setting timeouts');
  }

  /** Switches the WebDriver session to the window whose page path is `path` ("/index.html"). */
  async switchToPage(path, timeout = 20000) {
    return waitFor(
      async () => {
        for (const handle of await this.driver.getAllWindowHandles()) {
          await this.driver.switchTo().window(handle);
          if ((await this.driver.executeScript('return location.pathname')) === path) return handle;
        }
        return null;
      },
      // A busy machine can take well over 10 s to start the web processes and load the pages.
      { timeout, what: `a window showing ${path}` },
    );
  }

  async switchToMain() {
    return this.switchToPage('/index.html');
  }

  async switchToSplash(timeout = 20000) {
    return this.switchToPage('/splash.html', timeout);
  }

  /** Waits until the main page is loaded and shown (document.visibilityState is "visible"). */
  async waitForMainVisible(timeout = 15000) {
    await this.switchToMain();
    await waitFor(
      () => this.driver.executeScript("return document.readyState === 'complete' && document.visibilityState === 'visible'"),
      { timeout, what: 'the main page to be visible' },
    );
  }

  /**
   * Saves a screenshot of the current page as <artifacts>/<name>.png, for people to look at (no
   * test compares it). The program draws its views without accelerated compositing, and then
   * WebKit answers a screenshot with the next frame the page draws; an idle page draws none, so
   * the call would wait for ever. One invisible pixel keeps changing until the picture is taken.
   */
  async screenshot(name) {
    await this.driver.executeScript(`
      const dot = document.createElement('div');
      dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0.01;pointer-events:none;z-index:2147483647';
      document.body.append(dot);
      let n = 0;
      const tick = () => { dot.style.background = n++ % 2 ? '#000' : '#fff'; window.__shotFrame = requestAnimationFrame(tick); };
      tick();
      window.__shotDot = dot;`);
    let png;
    try {
      png = await withTimeout(this.driver.takeScreenshot(), 15000, `the screenshot "${name}"`);
    } finally {
      await this.driver.executeScript('cancelAnimationFrame(window.__shotFrame); window.__shotDot?.remove();').catch(() => {});
    }
    const folder = process.env.TWINSIFT_E2E_ARTIFACTS ?? resolve(here, '../../build/test/e2e-artifacts');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, `${name}.png`), Buffer.from(png, 'base64'));
  }

  /**
   * Calls a command or facility operation from the current window's page through the real
   * channel. Resolves {ok: true, text, blob} with the answer's JSON text exactly as it arrived
   * (blob: it came through a one-time token), or {ok: false, error} with the failure text.
   */
  async invoke(cmd, args = {}, timeout = 20000) {
    return this.post(JSON.stringify({ cmd, args }), timeout, `the answer of ${cmd}`);
  }

  /** Posts the message `text` as it is (it need not be a well-formed call); answers as invoke. */
  async post(text, timeout = 20000, what = 'the answer of a posted message') {
    return withTimeout(
      this.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const post = ${PAGE_POST};
         post(arguments[0])
           .then(async (reply) => {
             if (reply[0] === 'v') return done({ok: true, text: reply.slice(1), blob: false});
             // An answer in pieces: its whole text is fetched here too, through the token before them.
             const pieces = reply[0] === 'c' ? reply.slice(33) : undefined;
             const token = reply[0] === 'c' ? reply.slice(1, 33) : reply.slice(1);
             const response = await fetch('app://localhost/__reply/' + token);
             done({ok: true, text: await response.text(), blob: true, status: response.status, token, pieces});
           }, (error) => done({ok: false, error: error.message}));`,
        text,
      ),
      timeout,
      what,
    );
  }

  /**
   * Starts recording, in the current page, every "twinsift:event" delivery for `event` (and
   * registers a listener through event:listen). Read them with recordedEvents().
   */
  async listen(event, target) {
    await this.driver.executeScript(`
      if (!window.__events) {
        window.__events = [];
        window.addEventListener('twinsift:event', (e) => window.__events.push(e.detail));
      }`);
    const answer = await this.invoke('event:listen', target === undefined ? { event } : { event, target });
    if (!answer.ok) throw new Error(`event:listen failed: ${answer.error}`);
    return JSON.parse(answer.text);
  }

  /** The events recorded in the current page: [{event, payload}] with payload as JSON text. */
  async recordedEvents() {
    return this.driver.executeScript('return window.__events || []');
  }

  /** Runs xdotool on the program's display. */
  xdotool(...args) {
    return execFileP('xdotool', args, { env: { ...process.env, DISPLAY: this.display }, timeout: 10000 });
  }

  /** Clicks the displayed `tag` element whose text reads `label` (case aside), once it shows. */
  async clickText(label, tag = 'button') {
    const { By } = await import('selenium-webdriver');
    const element = await waitFor(async () => {
      for (const candidate of await this.driver.findElements(By.css(tag))) {
        if ((await candidate.getText()).trim().toUpperCase() === label.toUpperCase() && (await candidate.isDisplayed())) return candidate;
      }
      return null;
    }, { what: `a ${tag} reading "${label}"` });
    await element.click();
  }

  /**
   * Drops `paths` on the main window with a real XDND drag from the helper drag source
   * (TWINSIFT_DRAG_SOURCE). Resolves to the drop overlay's text, read while the drag hovered.
   */
  async dropPaths(paths) {
    return oneDragAtATime(() => this.dragAndDrop(paths));
  }

  async dragAndDrop(paths) {
    const { By } = await import('selenium-webdriver');
    const overlays = () => this.driver.findElements(By.css('[data-testid="drop-overlay"]'));
    const overlayText = async () => {
      const [overlay] = await overlays();
      return overlay ? overlay.getText().catch(() => null) : null;
    };
    const gone = (timeout) => waitFor(async () => (await overlays()).length === 0, { what: 'the overlay to go', timeout });
    // On a busy machine a drag can fail to start (the press comes before the source takes the
    // pointer) or stall over the window (no further motion is answered, so nothing drops when the
    // button is released). Such an attempt is cancelled with Escape, which drops nothing, and made
    // again at a slower pace; an attempt whose drop reached the page is never repeated.
    const attempts = 3;
    for (let attempt = 1; ; attempt++) {
      const last = attempt === attempts;
      await gone(5000).catch(() => {});
      const source = spawn(process.env.TWINSIFT_DRAG_SOURCE ?? resolve(here, '../../build/tests/e2e/twinsift-drag-source'), paths, {
        env: this.env,
        stdio: 'ignore',
      });
      try {
        await this.xdotool('search', '--sync', '--onlyvisible', '--name', '^drag-source$');
        await sleep(150 * attempt);
        await this.xdotool('mousemove', '60', '60', 'mousedown', '1');
        for (const [x, y] of [[100, 100], [200, 200], [500, 400], [700, 450], [780, 480]]) {
          await this.xdotool('mousemove', String(x), String(y));
          await sleep(80 * attempt);
        }
        let wiggle = 0;
        const overlay = await waitFor(async () => {
          const text = await overlayText();
          if (text !== null) return text;
          wiggle ^= 1;
          await this.xdotool('mousemove', String(780 + 4 * wiggle), String(480 + 4 * wiggle));
          return null;
        }, { what: 'the drop overlay', timeout: last ? 10000 : 4000 }).catch((error) => {
          if (last) throw error;
          return null;
        });
        if (overlay !== null) {
          await this.xdotool('mousemove', '784', '484');
          await sleep(100);
          await this.xdotool('mouseup', '1');
          const dropped = await gone(last ? 10000 : 4000).then(() => true, (error) => {
            if (last) throw error;
            return false;
          });
          if (dropped) return overlay;
        }
        await this.xdotool('key', 'Escape');
        await this.xdotool('mouseup', '1');
      } finally {
        source.kill();
      }
    }
  }

  /** Resolves {code, signal} when the program ends, or rejects after `ms`. */
  async waitForExit(ms = 10000) {
    return withTimeout(this.exited, ms, 'the program to exit');
  }

  /**
   * Ends the session, the program, WebDriver and the display, and removes the temp folders.
   * Throws (after cleaning up) when the program crashed on its own (a signal or a status other
   * than 0 before the harness stopped it) or wrote a sanitizer report.
   */
  async stop() {
    if (this.driver) {
      await withTimeout(this.driver.quit(), 5000, 'ending the session').catch(() => {});
      this.driver = undefined;
    }
    const endedOnItsOwn = this.process && !children.has(this.process) ? await this.process.exited : null;
    await stopProcess(this.process);
    await stopProcess(this.webdriverProcess);
    if (this.screen) await this.screen.stop();
    const log = this.log();
    if (!process.env.TWINSIFT_E2E_KEEP) rmSync(this.root, { recursive: true, force: true });
    const crashed = endedOnItsOwn && (endedOnItsOwn.signal || endedOnItsOwn.code !== 0);
    if (crashed || /ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer/.test(log)) {
      throw new Error(`the program failed (${JSON.stringify(endedOnItsOwn)}):\n${log}`);
    }
  }
}
