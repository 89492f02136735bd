// The page-side facilities and their grants in the real program: window controls as the X
// server and the window manager (openbox) see them, the refusals of the splash page and of
// operations nobody is granted, the file-system scope, and the content security policy.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, readFileSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startAppAtSplash, waitFor, sleep, windowProperty, screenSize, PAGE_POST } from './harness.mjs';

const execFileP = promisify(execFile);

function xdotool(app, ...args) {
  return execFileP('xdotool', args, { env: { ...process.env, DISPLAY: app.display }, timeout: 10000 });
}

// The main window's own X window (not openbox's frame) and its geometry.
async function mainWindowId(app) {
  const { stdout } = await xdotool(app, 'search', '--onlyvisible', '--name', '^Quillmoor Twinsift$');
  return stdout.trim().split('\n')[0];
}

async function geometry(app, id) {
  const { stdout } = await execFileP('xwininfo', ['-display', app.display, '-id', id], { timeout: 5000 });
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(stdout)[1]);
  return {
    x: field('Absolute upper-left X'),
    y: field('Absolute upper-left Y'),
    width: field('Width'),
    height: field('Height'),
    viewable: /Map State: IsViewable/.test(stdout),
  };
}

async function netWmState(app, id) {
  return windowProperty(app.display, id, '_NET_WM_STATE');
}

/**
 * Answers the native dialog titled `title` with `key` and resolves with the call's answer. GTK
 * may map a dialog, drop that window and map another before it settles, so the window is looked
 * up again and the key sent again until the call has its answer.
 */
async function answerDialog(app, title, key, pending) {
  let answer;
  pending.then((value) => (answer = value));
  await waitFor(async () => {
    if (answer) return true;
    const { stdout } = await xdotool(app, 'search', '--onlyvisible', '--name', `^${title}$`).catch(() => ({ stdout: '' }));
    const dialog = stdout.trim().split('\n').filter(Boolean).at(-1);
    if (!dialog) return false;
    // Keys through the X test extension reach whichever window has the focus, as typing does.
    await xdotool(app, 'windowactivate', '--sync', dialog).catch(() => xdotool(app, 'windowfocus', '--sync', dialog)).catch(() => {});
    await sleep(200);
    await xdotool(app, 'key', key).catch(() => {});
    return false;
  }, { what: `an answer from the dialog "${title}"`, timeout: 20000, interval: 800 });
  return answer;
}

async function ok(app, cmd, args = {}) {
  const answer = await app.invoke(cmd, args);
  assert.ok(answer.ok, `${cmd} failed: ${answer.error}`);
  return JSON.parse(answer.text);
}

let app;
let splashAnswers;

// What the splash page asks, all at once: it lives about 3 seconds, then go on with main.
const splashCalls = [
  ['window:center', {}],
  ['window:set_size', { width: 500, height: 300 }],
  ['window:set_min_size', { size: null }],
  ['window:set_max_size', { size: null }],
  ['window:set_resizable', { value: true }],
  ['window:set_always_on_top', { value: false }],
  ['window:minimize', {}],
  ['window:toggle_maximize', {}],
  ['window:start_dragging', {}],
  ['window:close', {}],
  ['window:is_visible', {}],
  ['fs:exists', { path: '/' }],
  ['path:desktop_dir', {}],
  ['event:listen', { event: 'scan-progress' }],
  ['cancel_action', {}],
  ['nope_command', {}],
];

before(async () => {
  app = await startAppAtSplash({ windowManager: true }, async (started) => {
    // All in one script: one round trip, well within the splash's life even on a busy machine.
    const answers = await started.driver.executeAsyncScript(`const [calls, done] = arguments;
      const post = ${PAGE_POST};
      Promise.all(calls.map(([cmd, args]) => post(JSON.stringify({cmd, args})).then(
        (reply) => ({ok: true, text: reply.slice(1), blob: false}), (error) => ({ok: false, error: error.message})))).then(done);`,
      splashCalls);
    splashAnswers = Object.fromEntries(splashCalls.map(([cmd], i) => [cmd, answers[i]]));
    // Answers from a splash that closed half-way are not the splash's answers.
    await started.switchToPage('/splash.html', 1000);
  });
  await app.waitForMainVisible();
});

after(async () => {
  await app?.stop();
});

test('the splash page is refused every facility operation, but reaches the program commands', () => {
  for (const [cmd, answer] of Object.entries(splashAnswers)) {
    if (cmd === 'cancel_action') {
      assert.deepEqual(answer, { ok: true, text: 'null', blob: false }, cmd);
    } else if (cmd === 'nope_command') {
      assert.deepEqual(answer, { ok: false, error: 'Command nope_command not found' }, cmd);
    } else {
      assert.deepEqual(answer, { ok: false, error: `${cmd} not allowed` }, cmd);
    }
  }
});

test('the main page is refused what nobody is granted, and told what the platform lacks', async () => {
  for (const cmd of ['window:set_title', 'app:default_window_icon', 'window:create', 'webview:create', 'app:hide']) {
    assert.deepEqual(await app.invoke(cmd, { title: 'x', label: 'x', url: 'index.html' }), {
      ok: false,
      error: `${cmd} not allowed`,
    });
  }
  assert.equal(await ok(app, 'window:title'), 'Quillmoor Twinsift');
  assert.deepEqual(await app.invoke('tray:new', {}), { ok: false, error: 'tray:new is not supported on this platform' });
  assert.equal(await ok(app, 'app:version'), '1.0.0');
  assert.equal(await ok(app, 'cancel_action'), null);
});

test('the default window icon reaches the X window at its full 499 x 500', async () => {
  const id = await mainWindowId(app);
  const { stdout } = await execFileP('xprop', ['-display', app.display, '-id', id, '-len', '16', '-f', '_NET_WM_ICON', '32c', '_NET_WM_ICON'], {
    timeout: 5000,
  });
  assert.match(stdout, /_NET_WM_ICON\(CARDINAL\) = 499, 500/);
});

test('sizes and size limits show on the X window', async () => {
  const id = await mainWindowId(app);
  assert.equal(await ok(app, 'window:set_resizable', { value: true }), null);
  assert.equal(await ok(app, 'window:set_min_size', { size: null }), null);
  assert.equal(await ok(app, 'window:set_max_size', { size: null }), null);
  assert.equal(await ok(app, 'window:set_size', { width: 640, height: 480 }), null);
  await waitFor(async () => {
    const g = await geometry(app, id);
    return g.width === 640 && g.height === 480;
  }, { what: 'a 640 x 480 window' });
  assert.deepEqual(await ok(app, 'window:inner_size'), { width: 640, height: 480 });

  // A minimum above the current size grows the window; a maximum caps a larger request.
  assert.equal(await ok(app, 'window:set_min_size', { size: { width: 800, height: 600 } }), null);
  await waitFor(async () => {
    const g = await geometry(app, id);
    return g.width === 800 && g.height === 600;
  }, { what: 'the window grown to its minimum' });
  assert.equal(await ok(app, 'window:set_max_size', { size: { width: 900, height: 700 } }), null);
  assert.equal(await ok(app, 'window:set_size', { width: 1200, height: 900 }), null);
  await waitFor(async () => {
    const g = await geometry(app, id);
    return g.width === 900 && g.height === 700;
  }, { what: 'the window capped at its maximum' });
  const hints = await windowProperty(app.display, id, 'WM_NORMAL_HINTS');
  assert.match(hints, /program specified minimum size: 800 by 600/);
  assert.match(hints, /program specified maximum size: 900 by 700/);

  // Cleared again: the next size below the old minimum is taken as asked.
  assert.equal(await ok(app, 'window:set_min_size', { size: null }), null);
  assert.equal(await ok(app, 'window:set_max_size', { size: null }), null);
  assert.equal(await ok(app, 'window:set_size', { width: 700, height: 500 }), null);
  await waitFor(async () => {
    const g = await geometry(app, id);
    return g.width === 700 && g.height === 500;
  }, { what: 'a 700 x 500 window after clearing the limits' });

  assert.deepEqual(await app.invoke('window:set_size', { width: 0, height: 10 }), {
    ok: false,
    error: 'invalid args `width` for command `window:set_size`: width and height must lie between 1 and 100000',
  });
  assert.deepEqual(await app.invoke('window:set_resizable', {}), {
    ok: false,
    error: 'invalid args `value` for command `window:set_resizable`: command window:set_resizable missing required key value',
  });

  assert.equal(await ok(app, 'window:set_resizable', { value: false }), null);
  assert.equal(await ok(app, 'window:is_resizable'), false);
  assert.equal(await ok(app, 'window:set_resizable', { value: true }), null);
  assert.equal(await ok(app, 'window:is_resizable'), true);
});

test('centring right after a resize uses the new size and the work area', async () => {
  const id = await mainWindowId(app);
  const screen = await screenSize(app.display);
  // Moved off centre by a drag-free route: resize then centre, then compare with the X window.
  assert.equal(await ok(app, 'window:set_size', { width: 820, height: 620 }), null);
  assert.equal(await ok(app, 'window:center'), null);
  await waitFor(async () => {
    const g = await geometry(app, id);
    return g.width === 820 && g.height === 620 &&
      Math.abs(g.x - (screen.width - 820) / 2) <= 1 && Math.abs(g.y - (screen.height - 620) / 2) <= 1;
  }, { what: 'the 820 x 620 window centred on the screen' });
  const position = await ok(app, 'window:outer_position');
  assert.ok(Math.abs(position.x - (screen.width - 820) / 2) <= 1, JSON.stringify(position));
});

test('always on top, maximise and minimise reach the window manager', async () => {
  const id = await mainWindowId(app);
  // The main page ends its own 2 s on top with a timer that WebKit may hold back while the page
  // is hidden, so that timer can still land just after this request and clear it again; ask
  // again until the request is the last word.
  await waitFor(async () => {
    assert.equal(await ok(app, 'window:set_always_on_top', { value: true }), null);
    await waitFor(async () => /_NET_WM_STATE_ABOVE/.test(await netWmState(app, id)), { what: '_NET_WM_STATE_ABOVE' });
    return (await ok(app, 'window:is_always_on_top')) === true;
  }, { what: 'the window kept on top', interval: 500 });
  assert.equal(await ok(app, 'window:set_always_on_top', { value: false }), null);
  await waitFor(async () => !/_NET_WM_STATE_ABOVE/.test(await netWmState(app, id)), { what: 'ABOVE cleared' });
  assert.equal(await ok(app, 'window:is_always_on_top'), false);

  assert.equal(await ok(app, 'window:toggle_maximize'), null);
  await waitFor(async () => /_NET_WM_STATE_MAXIMIZED_VERT.*_NET_WM_STATE_MAXIMIZED_HORZ|_NET_WM_STATE_MAXIMIZED_HORZ.*_NET_WM_STATE_MAXIMIZED_VERT/.test(await netWmState(app, id)), {
    what: 'the window maximised',
  });
  await waitFor(() => ok(app, 'window:is_maximized'), { what: 'is_maximized' });
  assert.equal(await ok(app, 'window:toggle_maximize'), null);
  await waitFor(async () => !/MAXIMIZED/.test(await netWmState(app, id)), { what: 'the window restored' });
  await waitFor(async () => (await ok(app, 'window:is_maximized')) === false, { what: 'is_maximized false' });

  assert.equal(await ok(app, 'window:minimize'), null);
  await waitFor(async () => /_NET_WM_STATE_HIDDEN/.test(await netWmState(app, id)), { what: 'the window minimised' });
  await waitFor(() => app.driver.executeScript("return document.visibilityState === 'hidden'"), { what: 'the page hidden' });
  await waitFor(() => ok(app, 'window:is_minimized'), { what: 'is_minimized' });
  assert.equal(await ok(app, 'window:show'), null);
  await xdotool(app, 'windowactivate', id).catch(() => {});
  await waitFor(() => app.driver.executeScript("return document.visibilityState === 'visible'"), { what: 'the page shown again' });
});

test('a press on the page moves the window through start_dragging', async () => {
  const id = await mainWindowId(app);
  await ok(app, 'window:set_size', { width: 800, height: 600 });
  await ok(app, 'window:center');
  await waitFor(async () => (await geometry(app, id)).width === 800, { what: 'an 800 px window' });
  const before = await geometry(app, id);
  // What a page-drawn title bar does: ask for the move on mousedown.
  await app.driver.executeScript(`
    const post = ${PAGE_POST};
    document.addEventListener('mousedown', () => {
      post(JSON.stringify({cmd: 'window:start_dragging', args: {}}));
    });`);
  await xdotool(app, 'mousemove', String(before.x + 100), String(before.y + 10));
  await xdotool(app, 'mousedown', '1');
  await sleep(300);
  for (let step = 1; step <= 10; step++) {
    await xdotool(app, 'mousemove', String(before.x + 100 + step * 12), String(before.y + 10 + step * 8));
    await sleep(30);
  }
  await xdotool(app, 'mouseup', '1');
  await waitFor(async () => {
    const g = await geometry(app, id);
    return Math.abs(g.x - (before.x + 120)) <= 4 && Math.abs(g.y - (before.y + 80)) <= 4;
  }, { what: 'the window moved by the drag (120, 80)', timeout: 5000 });
  // A message that arrives when the button is up already starts nothing.
  const moved = await geometry(app, id);
  assert.equal(await ok(app, 'window:start_dragging'), null);
  await xdotool(app, 'mousemove', String(moved.x + 400), String(moved.y + 300));
  await sleep(300);
  const after = await geometry(app, id);
  assert.deepEqual([after.x, after.y], [moved.x, moved.y]);
});

test('the file-system scope: a Duplicate Files folder on the desktop, never a hidden folder', async () => {
  const desktop = await ok(app, 'path:desktop_dir');
  assert.equal(desktop, join(app.home, 'Desktop'));
  const target = await ok(app, 'path:join', { paths: [desktop, 'Duplicate Files'] });
  assert.equal(target, join(app.home, 'Desktop', 'Duplicate Files'));
  assert.equal(await ok(app, 'fs:exists', { path: target }), false);
  assert.equal(await ok(app, 'fs:mkdir', { path: join(target, 'nested', 'deeper'), recursive: true }), null);
  assert.ok(existsSync(join(target, 'nested', 'deeper')));
  assert.equal(await ok(app, 'fs:exists', { path: target }), true);
  assert.equal(await ok(app, 'path:dirname', { path: target }), desktop);
  assert.equal(await ok(app, 'path:basename', { path: target }), 'Duplicate Files');

  const csv = join(target, 'duplicate_report.csv');
  const text = 'Group ID,Filename,Path,Size,Match Percentage,Method\n"1","é ""q"".txt","/x","1536","100%","SHA-256"';
  assert.equal(await ok(app, 'fs:write_text_file', { path: csv, contents: text }), null);
  assert.equal(readFileSync(csv, 'utf8'), text);
  const bytes = Buffer.from([0x25, 0x50, 0x44, 0x46, 0x00, 0xff, 0x0a]);
  const pdf = join(target, 'duplicate_report.pdf');
  assert.equal(await ok(app, 'fs:write_file', { path: pdf, data: bytes.toString('base64') }), null);
  assert.deepEqual(readFileSync(pdf), bytes);

  // Hidden folders that nobody picked stay out of reach, however the path is spelt.
  mkdirSync(join(app.home, '.config', 'twinsift'), { recursive: true });
  for (const path of [
    join(app.home, '.config', 'twinsift', 'x.txt'),
    join(app.home, '.hidden-file'),
    `${desktop}/../.config/x.txt`,
    'relative.txt',
  ]) {
    assert.deepEqual(await app.invoke('fs:write_text_file', { path, contents: 'x' }), {
      ok: false,
      error: `forbidden path: ${path}`,
    });
  }
  assert.deepEqual(readdirSync(join(app.home, '.config', 'twinsift')), []);
  assert.deepEqual(await app.invoke('fs:mkdir', { path: join(app.home, '.local', 'new'), recursive: true }), {
    ok: false,
    error: `forbidden path: ${join(app.home, '.local', 'new')}`,
  });
  assert.ok(!existsSync(join(app.home, '.local', 'new')));
  assert.deepEqual(await app.invoke('fs:write_text_file', { path: join(app.home, 'missing', 'a.txt'), contents: 'x' }), {
    ok: false,
    error: 'No such file or directory (os error 2)',
  });
});

test('a path picked in the save dialog is writable even inside a hidden folder', async () => {
  const hidden = join(app.home, '.reports');
  mkdirSync(hidden);
  const report = join(hidden, 'duplicate_report.csv');
  assert.deepEqual(await app.invoke('fs:write_text_file', { path: report, contents: 'x' }), {
    ok: false,
    error: `forbidden path: ${report}`,
  });
  const pending = app.invoke('dialog:save', {
    title: 'Save Report',
    defaultPath: 'duplicate_report.csv',
    filters: [{ name: 'CSV Documents', extensions: ['csv'] }],
  }, 30000);
  const dialog = await waitFor(async () => {
    const { stdout } = await xdotool(app, 'search', '--onlyvisible', '--name', '^Save Report$').catch(() => ({ stdout: '' }));
    return stdout.trim().split('\n')[0];
  }, { what: 'the save dialog', timeout: 15000 });
  await xdotool(app, 'windowfocus', '--sync', dialog);
  await xdotool(app, 'key', '--window', dialog, 'ctrl+a');
  await xdotool(app, 'type', '--window', dialog, '--delay', '20', report);
  await xdotool(app, 'key', '--window', dialog, 'Return');
  const answer = await pending;
  assert.deepEqual(answer, { ok: true, text: JSON.stringify(report), blob: false });
  assert.equal(await ok(app, 'fs:write_text_file', { path: report, contents: 'picked' }), null);
  assert.equal(readFileSync(report, 'utf8'), 'picked');
  // Only the picked file: its neighbours stay hidden.
  assert.equal((await app.invoke('fs:write_text_file', { path: join(hidden, 'other.csv'), contents: 'x' })).ok, false);
});

test('a cancelled dialog answers null', async () => {
  const pending = app.invoke('dialog:open', { title: 'Pick Something', multiple: true, directory: false }, 30000);
  assert.deepEqual(await answerDialog(app, 'Pick Something', 'Escape', pending), { ok: true, text: 'null', blob: false });
});

test('message boxes answer with the button the user chose', async () => {
  const cases = [
    ['dialog:confirm', 'Return', 'true'],
    ['dialog:ask', 'Escape', 'false'],
    ['dialog:message', 'Return', 'null'],
  ];
  for (const [cmd, key, expected] of cases) {
    const title = `Question ${cmd.slice(7)}`;
    const pending = app.invoke(cmd, { message: 'Proceed?', title, kind: 'warning' }, 30000);
    assert.deepEqual(await answerDialog(app, title, key, pending), { ok: true, text: expected, blob: false }, cmd);
  }
  assert.deepEqual(await app.invoke('dialog:ask', { title: 'x' }), {
    ok: false,
    error: 'invalid args `message` for command `dialog:ask`: command dialog:ask missing required key message',
  });
});

test('the content security policy blocks outside addresses and admits data: and localhost images', async (t) => {
  const png = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
    'base64',
  );
  const server = createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': request.url.endsWith('.png') ? 'image/png' : 'text/plain', 'Access-Control-Allow-Origin': '*' });
    response.end(request.url.endsWith('.png') ? png : 'reachable');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => server.close());
  const port = server.address().port;

  const result = await app.driver.executeAsyncScript(
    `const [port, pngBase64, done] = arguments;
     const violations = [];
     document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective + ' ' + e.blockedURI));
     const image = (src) => new Promise((resolve) => {
       const img = new Image();
       img.onload = () => resolve('loaded');
       img.onerror = () => resolve('failed');
       img.src = src;
     });
     const fetched = (url) => fetch(url).then((r) => 'fetched ' + r.status, () => 'failed');
     (async () => {
       const out = {
         fetchLocalhost: await fetched('http://localhost:' + port + '/x.txt'),
         fetchLoopbackIp: await fetched('http://127.0.0.1:' + port + '/x.txt'),
         fetchOwnScheme: await fetched('app://localhost/index.html'),
         imageData: await image('data:image/png;base64,' + pngBase64),
         imageLocalhost: await image('http://localhost:' + port + '/ok.png'),
         imageOutside: await image('http://127.0.0.1:' + port + '/blocked.png'),
       };
       await new Promise((r) => setTimeout(r, 200));
       out.violations = violations.sort();
       done(out);
     })();`,
    port,
    png.toString('base64'),
  );
  assert.equal(result.fetchLocalhost, 'failed');
  assert.equal(result.fetchLoopbackIp, 'failed');
  assert.equal(result.fetchOwnScheme, 'fetched 200');
  assert.equal(result.imageData, 'loaded');
  assert.equal(result.imageLocalhost, 'loaded');
  assert.equal(result.imageOutside, 'failed');
  // Blocked by the policy, not by the network: the server was up and answering all along.
  assert.deepEqual(result.violations, [
    `connect-src http://127.0.0.1:${port}/x.txt`,
    `connect-src http://localhost:${port}/x.txt`,
    `img-src http://127.0.0.1:${port}/blocked.png`,
  ]);
});

test('the rest of the granted operations: open files, lines, events, application, images, web views', async () => {
  const dir = join(app.home, 'handles');
  mkdirSync(dir);
  const file = join(dir, 'notes.txt');
  const base64 = (text) => Buffer.from(text).toString('base64');
  const text = (b64) => Buffer.from(b64, 'base64').toString();
  const failure = async (cmd, args) => (await app.invoke(cmd, args)).error;

  // Open files belong to the page: written, truncated, closed; then the id is gone.
  const out = await ok(app, 'fs:create', { path: file });
  assert.equal(await ok(app, 'fs:write', { rid: out, data: base64('hello\nworld\r\nlast') }), 17);
  assert.equal(await ok(app, 'fs:ftruncate', { rid: out, len: 16 }), null);
  assert.equal(await ok(app, 'resources:close', { rid: out }), null);
  assert.equal(await failure('fs:write', { rid: out, data: '' }), `resource id ${out} is invalid`);
  assert.equal(readFileSync(file, 'utf8'), 'hello\nworld\r\nlas');
  const input = await ok(app, 'fs:open', { path: file, options: { read: true } });
  assert.deepEqual([await ok(app, 'fs:read', { rid: input, len: 5 }), await ok(app, 'fs:read', { rid: input, len: 100 }),
    await ok(app, 'fs:read', { rid: input, len: 100 })].map(text), ['hello', '\nworld\r\nlas', '']);
  const lines = await ok(app, 'fs:read_text_file_lines', { path: file });
  assert.deepEqual(await ok(app, 'fs:read_text_file_lines_next', { rid: lines }), ['hello', 'world', 'las']);
  assert.deepEqual(await ok(app, 'fs:read_text_file_lines_next', { rid: lines }), []);
  assert.equal(await failure('fs:read', { rid: lines, len: 1 }), `resource id ${lines} is invalid`, 'a line reader is no file');
  // The same rules as every file operation.
  mkdirSync(join(app.home, '.private'));
  execFileSync('mkfifo', [join(dir, 'pipe')]);
  const refusals = [
    ['fs:open', { path: join(app.home, '.private', 'a') }, `forbidden path: ${join(app.home, '.private', 'a')}`],
    ['fs:create', { path: join(app.home, '.private', 'a') }, `forbidden path: ${join(app.home, '.private', 'a')}`],
    ['fs:read_text_file_lines', { path: join(dir, 'pipe') }, 'not a regular file'],
    ['fs:open', { path: join(dir, 'pipe') }, 'not a regular file'],
    ['fs:open', { path: join(dir, 'new'), options: { create: true } }, 'Invalid argument (os error 22)'],
    ['fs:read', { rid: 1e300, len: 1 }, 'invalid args `rid` for command `fs:read`: invalid type: number `1e+300`, expected an integer from 0 to 9007199254740991'],
  ];
  for (const [cmd, args, error] of refusals) assert.equal(await failure(cmd, args), error, cmd);
  assert.ok(!existsSync(join(dir, 'new')));

  // Events a page sends reach the listeners: every listening page, or the page of one window.
  await app.listen('page-note');
  assert.equal(await ok(app, 'event:emit', { event: 'page-note', payload: { n: 1 } }), null);
  assert.equal(await ok(app, 'event:emit_to', { target: 'main', event: 'page-note', payload: 2 }), null);
  assert.equal(await ok(app, 'event:emit_to', { target: { kind: 'Window', label: 'elsewhere' }, event: 'page-note', payload: 3 }), null);
  assert.equal(await failure('event:emit', { event: 'bad name!' }), 'invalid event name: bad name!');
  await waitFor(async () => (await app.recordedEvents()).length >= 2, { what: 'the page\'s own events' });
  await sleep(200);
  assert.deepEqual((await app.recordedEvents()).filter((e) => e.event === 'page-note').map((e) => JSON.parse(e.payload)), [{ n: 1 }, 2]);

  // What this program is.
  assert.match(await ok(app, 'app:platform_version'), /^2\.\d+\.\d+$/);
  assert.equal(await ok(app, 'app:bundle_type'), null);
  assert.equal(await ok(app, 'app:name'), 'Quillmoor Twinsift');
  assert.equal(await ok(app, 'app:identifier'), 'com.quillmoor.twinsift');
  const listener = await ok(app, 'app:register_listener', { event: 'back-button' });
  assert.equal(await ok(app, 'app:remove_listener', { event: 'back-button', id: listener }), null);
  assert.equal(await failure('app:remove_listener', { event: 'back-button', id: listener }), `resource id ${listener} is invalid`);

  // Images: from pixels, from encoded bytes and from a file in the scope.
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');
  writeFileSync(join(dir, 'dot.png'), png);
  const pixels = Buffer.from([255, 0, 0, 255, 0, 0, 255, 128]);
  const made = await ok(app, 'image:new', { rgba: pixels.toString('base64'), width: 2, height: 1 });
  assert.deepEqual(await ok(app, 'image:size', { rid: made }), { width: 2, height: 1 });
  assert.equal(await ok(app, 'image:rgba', { rid: made }), pixels.toString('base64'));
  for (const decoded of [await ok(app, 'image:from_bytes', { bytes: png.toString('base64') }),
    await ok(app, 'image:from_path', { path: join(dir, 'dot.png') })]) {
    assert.deepEqual(await ok(app, 'image:size', { rid: decoded }), { width: 1, height: 1 });
    assert.equal(Buffer.from(await ok(app, 'image:rgba', { rid: decoded }), 'base64').length, 4);
  }
  assert.equal(await failure('image:new', { rgba: pixels.toString('base64'), width: 3, height: 1 }),
    'invalid args `rgba` for command `image:new`: expected width x height x 4 bytes');
  assert.equal(await failure('image:from_path', { path: join(app.home, '.private', 'x.png') }), `forbidden path: ${join(app.home, '.private', 'x.png')}`);
  assert.equal((await app.invoke('image:from_path', { path: file })).ok, false, 'a text file is no picture');

  // Web views: one a window, filling it.
  assert.ok((await ok(app, 'webview:all_webviews')).some((v) => v.label === 'main' && v.windowLabel === 'main'));
  assert.deepEqual(await ok(app, 'webview:position'), { x: 0, y: 0 });
  assert.deepEqual(await ok(app, 'webview:size'), await ok(app, 'window:inner_size'));

  // What a page held goes with it.
  await app.driver.executeScript('location.reload()');
  await app.waitForMainVisible();
  await waitFor(() => app.driver.executeScript("return document.getElementById('root')?.childElementCount > 0"), { what: 'the reloaded page' });
  assert.equal(await failure('resources:close', { rid: made }), `resource id ${made} is invalid`);
  assert.equal(await failure('fs:read', { rid: input, len: 1 }), `resource id ${input} is invalid`);
});
