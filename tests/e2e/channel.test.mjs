// The page channel through the real web view: commands and their exact answers, failures, large
// answers by token and in pieces, events to listening pages, the app: scheme and its security policy; and
// hostile calls, as a page (or a script injected into it) could make them: each must answer with
// its own error or a harmless value, change nothing it must not, and leave the program answering.
import { before, after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, mkdirSync, rmSync, readFileSync, readdirSync, existsSync, symlinkSync, linkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, sleep, waitFor, PAGE_POST } from './harness.mjs';

let app;
let files;

before(async () => {
  files = mkdtempSync(join(tmpdir(), 'twinsift-channel-'));
  app = await startApp();
  await app.waitForMainVisible();
});

after(async () => {
  await app?.stop();
  rmSync(files, { recursive: true, force: true });
});

test('a command answers with its exact JSON text', async () => {
  const path = join(files, 'data.bin');
  writeFileSync(path, Buffer.alloc(1536, 7));
  assert.deepEqual(await app.invoke('get_path_info', { path }), { ok: true, text: '{"is_dir":false,"size":1536}', blob: false });
  assert.deepEqual(await app.invoke('get_path_info', { path: join(files, 'missing') }), { ok: true, text: 'null', blob: false });
  assert.deepEqual(await app.invoke('cancel_action', {}), { ok: true, text: 'null', blob: false });
});

test('failures arrive as the error of the call, with their exact text', async () => {
  const cases = [
    ['nope', {}, 'Command nope not found'],
    ['Scan_duplicates', {}, 'Command Scan_duplicates not found'],
    ['scan_duplicates ', {}, 'Command scan_duplicates  not found'],
    ['get_path_info', {}, 'invalid args `path` for command `get_path_info`: command get_path_info missing required key path'],
    ['event:listen', {}, 'invalid args `event` for command `event:listen`: command event:listen missing required key event'],
  ];
  for (const [cmd, args, error] of cases) {
    assert.deepEqual(await app.invoke(cmd, args), { ok: false, error }, cmd);
  }
  // A message that is not an envelope at all.
  assert.deepEqual(await app.post('{"cmd":'), { ok: false, error: 'invalid message: not JSON' });
});

test('several calls in flight each get their own answer', async () => {
  const answers = await app.driver.executeAsyncScript(`const done = arguments[0];
    const post = ${PAGE_POST};
    const call = (cmd, args) => post(JSON.stringify({cmd, args}))
      .then((r) => r, (e) => 'error ' + e.message);
    Promise.all(Array.from({length: 200}, (_, i) => i % 2 ? call('cancel_action', {}) : call('nope' + i, {}))).then(done);`);
  assert.equal(answers.length, 200);
  answers.forEach((answer, i) => assert.equal(answer, i % 2 ? 'vnull' : `error Command nope${i} not found`));
});

test('answers of some size, many in flight at once, leave the program sound', async () => {
  // What the analysis list does when it fills: one icon call (about 50 KB of answer) per row,
  // all at once. Answering them once broke WebKit's heap within a few rounds.
  const path = join(files, 'icon-me.txt');
  writeFileSync(path, 'x');
  for (let round = 0; round < 12; round++) {
    const sizes = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const post = ${PAGE_POST};
      const call = () => post(JSON.stringify({cmd: 'get_system_icon', args: {path: arguments[0]}}));
      Promise.all(Array.from({length: 150}, call)).then((answers) => done([...new Set(answers.map((a) => a.length))]), (e) => done(e.message));`, path);
    assert.equal(sizes.length, 1, `round ${round}: ${JSON.stringify(sizes)}`);
    assert.ok(sizes[0] > 16384, `round ${round}: ${sizes[0]}`);
  }
  assert.deepEqual(await app.invoke('cancel_action', {}), { ok: true, text: 'null', blob: false });
});

test('an event from the back end reaches the listening page, and stops when it unlistens', async () => {
  const id = await app.listen('scan-progress');
  const scan = { paths: [], scanType: 'quick', scanDepth: 'all', allowedExtensions: [] };
  assert.deepEqual(await app.invoke('scan_duplicates', scan), { ok: true, text: '{"groups":[],"skipped_files":[]}', blob: false });
  const events = await waitFor(async () => {
    const seen = await app.recordedEvents();
    return seen.length > 0 ? seen : null;
  }, { what: 'the scan-progress event' });
  assert.deepEqual(events, [{ event: 'scan-progress', payload: '{"progress":1.0,"current_file":"Collecting files..."}' }]);

  assert.deepEqual(await app.invoke('event:unlisten', { event: 'scan-progress', id }), { ok: true, text: 'null', blob: false });
  await app.invoke('scan_duplicates', scan);
  await sleep(300);
  assert.equal((await app.recordedEvents()).length, 1, 'no event after unlisten');
});

test('a scan answers in pieces of the batches the page kept, its whole text behind a one-time token', async () => {
  // 1600 pairs of equal files: a quick scan sends 160 batches and answers with about 1.7 MB of groups.
  const tree = join(files, 'tree');
  for (const side of ['a', 'b']) {
    mkdirSync(join(tree, side), { recursive: true });
    for (let i = 0; i < 1600; i++) writeFileSync(join(tree, side, `file-${i}-été-🦊.txt`), `content ${i}`);
  }
  await app.listen('duplicates-batch');
  const scan = { paths: [tree], scanType: 'quick', scanDepth: 'all', allowedExtensions: [] };
  const answer = await app.invoke('scan_duplicates', scan, 60000);
  assert.equal(answer.ok, true, answer.error);
  assert.equal(answer.status, 200);
  assert.ok(answer.text.length > 1 << 20, `answer of ${answer.text.length} bytes`);
  const result = JSON.parse(answer.text);
  assert.equal(result.groups.length, 1600);
  assert.deepEqual(result.skipped_files, []);
  // The 160 batches came whole and in order, each kept under the next number, all before the answer.
  const batches = (await app.recordedEvents()).filter((e) => e.event === 'duplicates-batch');
  assert.equal(batches.length, 160);
  assert.deepEqual(batches.flatMap((e) => JSON.parse(e.payload).map((g) => g.id)), Array.from({ length: 1600 }, (_, i) => String(i + 1)));
  batches.forEach((e, i) => assert.equal(e.keep, batches[0].keep + i));
  // The pieces hold little text of their own, and joined with the kept payloads they are the answer.
  assert.ok(answer.pieces.length < answer.text.length / 20, `pieces of ${answer.pieces.length} bytes`);
  const joined = await app.driver.executeScript(`const kept = new Map(window.__events.filter((e) => e.keep).map((e) => [e.keep, e.payload]));
    return JSON.parse(arguments[0]).map((p) => typeof p === 'string' ? p : kept.get(p[0]).slice(p[1], p[1] + p[2])).join('');`, answer.pieces);
  assert.equal(joined, answer.text);

  const again = await app.driver.executeAsyncScript(`const done = arguments[1];
    fetch('app://localhost/__reply/' + arguments[0]).then((r) => done(r.status), (e) => done(e.message));`, answer.token);
  assert.equal(again, 404, 'a token is served once');
  // A page that joined the pieces lets the whole text go unmade; after that the token is spent.
  const dropped = await app.driver.executeAsyncScript(`const done = arguments[1];
    const post = ${PAGE_POST};
    post(JSON.stringify({cmd: 'scan_duplicates', args: arguments[0]}))
      .then(async (reply) => {
        const token = reply.slice(1, 33);
        const statuses = [];
        for (const query of ['?drop', '?drop', '']) statuses.push((await fetch('app://localhost/__reply/' + token + query)).status);
        done([reply[0], ...statuses]);
      }, (e) => done(e.message));`, scan);
  assert.deepEqual(dropped, ['c', 204, 404, 404]);
});

test('the app: scheme serves the pages with their security policy and answers 404 otherwise', async () => {
  const probe = await app.driver.executeAsyncScript(`const done = arguments[0];
    (async () => {
      const get = async (path) => { const r = await fetch(path); return {status: r.status, type: r.headers.get('content-type'),
        csp: r.headers.get('content-security-policy'), body: await r.text()}; };
      const index = await get('/index.html');
      // The style sheet the main page links, whatever name the page build gave it.
      const sheet = /<link[^>]*rel="stylesheet"[^>]*href="([^"]+)"/.exec(index.body)[1];
      done({index, splash1: await get('/splash.html'), splash2: await get('/splash.html'),
            css: await get(sheet), missing: await get('/nope.html'), reply: await get('/__reply/0123')});
    })().catch((e) => done({error: e.message}));`);
  assert.equal(probe.error, undefined);
  // The configuration's policy, with a nonce fresh for each response in every page's script-src.
  assert.equal(probe.index.status, 200);
  assert.equal(probe.index.type, 'text/html; charset=utf-8');
  assert.match(probe.index.csp, /^default-src 'self'; script-src 'self' 'unsafe-inline' 'nonce-[A-Za-z0-9+/]{22}=='; style-src 'self' 'unsafe-inline'; connect-src 'self' app:; font-src 'self'; img-src 'self' data: http:\/\/localhost:\*;$/);
  assert.equal(probe.css.type, 'text/css; charset=utf-8');
  assert.equal(probe.css.csp, null);
  assert.equal(probe.missing.status, 404);
  assert.equal(probe.reply.status, 404);

  const nonces = [];
  for (const splash of [probe.splash1, probe.splash2]) {
    const m = /^default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-[A-Za-z0-9+/]{43}=' 'nonce-([A-Za-z0-9+/]{22}==)'; style-src 'self' 'unsafe-inline' 'nonce-\1'; connect-src 'self' app:; font-src 'self'; img-src 'self' data: http:\/\/localhost:\*;$/.exec(splash.csp);
    assert.ok(m, splash.csp);
    assert.ok(splash.body.includes(`<style nonce="${m[1]}">`), 'the page carries the nonce of its header');
    assert.ok(!splash.body.includes('__TWINSIFT_STYLE_NONCE__'));
    nonces.push(m[1]);
  }
  assert.notEqual(nonces[0], nonces[1], 'a fresh nonce per response');
});

test('the policy is enforced and navigation away from the pages is refused', async () => {
  const result = await app.driver.executeAsyncScript(`const done = arguments[0];
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
    let evaluated = 'no';
    try { evaluated = String(eval('1 + 1')); } catch (e) { evaluated = e.name; }
    fetch('http://127.0.0.1:9/').then(() => 'loaded', () => 'blocked').then((outside) =>
      setTimeout(() => done({evaluated, outside, violations, origin: location.origin}), 100));`);
  assert.equal(result.origin, 'app://localhost');
  assert.equal(result.evaluated, 'EvalError');
  assert.equal(result.outside, 'blocked');
  assert.ok(result.violations.some((d) => d.startsWith('script-src')), JSON.stringify(result.violations));
  assert.ok(result.violations.some((d) => d.startsWith('connect-src')), JSON.stringify(result.violations));

  await app.driver.executeScript("location.href = 'file:///etc/hostname'");
  await sleep(300);
  assert.equal(await app.driver.executeScript('return location.href'), 'app://localhost/index.html');
});

// Answers: {value} for a JSON answer, {error} for a failure text.
async function answerOf(cmd, args) {
  const answer = await app.invoke(cmd, args);
  return answer.ok ? { value: JSON.parse(answer.text) } : { error: answer.error };
}

test('messages and arguments the channel must refuse, each with its own text', async () => {
  const deep = `{"cmd":"get_path_info","args":{"path":${'['.repeat(60000)}${']'.repeat(60000)}}}`;
  assert.deepEqual(await app.post(deep), { ok: false, error: 'invalid message: nested deeper than 64 levels' });

  const filters = (name) => [{ name, extensions: ['csv'] }];
  const cases = [
    ['dialog:open', { multiple: false, directory: false, filters: filters(5) },
      'invalid args `filters` for command `dialog:open`: invalid type: number `5`, expected a string'],
    ['dialog:save', { filters: filters({ a: [1, 2] }) },
      'invalid args `filters` for command `dialog:save`: invalid type: object `{"a":[1,2]}`, expected a string'],
    ['dialog:save', { filters: [{ name: 'CSV', extensions: 'csv' }] },
      'invalid args `filters` for command `dialog:save`: invalid type: string `"csv"`, expected a sequence of strings'],
    ['window:monitor_from_point', { x: 'a', y: 0 },
      'invalid args `x` for command `window:monitor_from_point`: invalid type: string `"a"`, expected a number'],
    ['window:set_size', { width: 'x'.repeat(100000), height: 10 },
      `invalid args \`width\` for command \`window:set_size\`: invalid type: string \`"${'x'.repeat(36)}...\`, expected a number`],
    ['fs:truncate', { path: '/tmp/x', len: 1e300 },
      'invalid args `len` for command `fs:truncate`: invalid type: number `1e+300`, expected a count from 0'],
    ['event:unlisten', { event: 'scan-progress', id: -1 },
      'invalid args `id` for command `event:unlisten`: invalid value: number `-1`, expected an integer from 0 to 9223372036854775807'],
    ['get_path_info', { path: [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]] },
      `invalid args \`path\` for command \`get_path_info\`: invalid type: array \`${'['.repeat(37)}...\`, expected a string`],
  ];
  for (const [cmd, args, error] of cases) {
    assert.deepEqual(await answerOf(cmd, args), { error }, cmd);
  }
  // A point far off every screen has no monitor; it is not cut down to one that has.
  assert.deepEqual(await answerOf('window:monitor_from_point', { x: 1e300, y: -1e300 }), { value: null });
  assert.deepEqual((await answerOf('window:monitor_from_point', { x: 10, y: 10 })).value?.position, { x: 0, y: 0 });
  assert.deepEqual(await answerOf('cancel_action', {}), { value: null }, 'the program still answers');
});

test('script injected into the main page never runs; its own scripts do', async () => {
  const result = await app.driver.executeAsyncScript(`const done = arguments[0];
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
    window.__ran = [];
    const script = document.createElement('script');
    script.textContent = "window.__ran.push('script')";
    document.body.append(script);
    const holder = document.createElement('div');
    holder.innerHTML = '<img src="data:," onerror="window.__ran.push(\\'onerror\\')">';
    document.body.append(holder);
    const link = document.createElement('a');
    link.href = "javascript:window.__ran.push('link')";
    document.body.append(link);
    link.click();
    setTimeout(() => done({ran: window.__ran, violations, rendered: document.getElementById('root').childElementCount}), 300);`);
  assert.deepEqual(result.ran, []);
  assert.ok(result.violations.length >= 3 && result.violations.every((d) => d.startsWith('script-src')), JSON.stringify(result.violations));
  assert.ok(result.rendered > 0, 'the page rendered with its own script');
});

test('grants follow the origin of the frame that sent the call', async () => {
  await app.driver.executeScript(`
    for (const [id, sandbox] of [['foreign', 'allow-scripts'], ['same', null]]) {
      const frame = document.createElement('iframe');
      frame.id = id;
      if (sandbox) frame.setAttribute('sandbox', sandbox);
      frame.src = '/splash.html';
      document.body.append(frame);
    }`);
  const { By } = await import('selenium-webdriver');
  const fromFrame = async (id, calls) => {
    await app.driver.switchTo().frame(await app.driver.findElement(By.id(id)));
    await waitFor(() => app.driver.executeScript("return document.readyState === 'complete' && location.pathname === '/splash.html'"), { what: `frame ${id}` });
    try {
      const out = [];
      for (const [cmd, args] of calls) out.push(await answerOf(cmd, args));
      return out;
    } finally {
      await app.driver.switchTo().defaultContent();
    }
  };
  const calls = [['window:is_visible', {}], ['fs:exists', { path: files }], ['cancel_action', {}]];
  // A frame of another origin (here our own page, sandboxed into an opaque origin) is granted nothing;
  // the program's own commands are outside the grants and answer it as any page.
  assert.deepEqual(await fromFrame('foreign', calls), [
    { error: 'window:is_visible not allowed' },
    { error: 'fs:exists not allowed' },
    { value: null },
  ]);
  // A frame of the page's own origin is the page's own.
  assert.deepEqual(await fromFrame('same', calls), [{ value: true }, { value: true }, { value: null }]);
  assert.deepEqual(await answerOf('window:is_visible', {}), { value: true });
  await app.driver.executeScript("document.getElementById('foreign').remove(); document.getElementById('same').remove();");
});

test('file calls that would lose data, hold the window or leave the scope are refused', async () => {
  const home = app.home;
  mkdirSync(join(home, '.ssh'));
  writeFileSync(join(home, '.ssh', 'id'), 'secret');
  const docs = join(home, 'docs');
  mkdirSync(docs);
  symlinkSync(join(home, '.ssh'), join(docs, 'linkdir'));
  symlinkSync(join(home, '.ssh', 'id'), join(docs, 'linkfile'));
  const report = join(docs, 'report.csv');
  writeFileSync(report, 'a,b\n');
  linkSync(report, join(docs, 'hard.csv'));
  symlinkSync('report.csv', join(docs, 'soft.csv'));
  const pipe = join(docs, 'pipe');
  execFileSync('mkfifo', [pipe]);
  const project = join(home, 'project');
  mkdirSync(join(project, '.git'), { recursive: true });
  writeFileSync(join(project, '.git', 'config'), '[core]');
  writeFileSync(join(project, 'a.txt'), 'a');

  const same = { error: 'the source and the destination are the same file' };
  const irregular = { error: 'not a regular file' };
  const forbidden = (path) => ({ error: `forbidden path: ${path}` });
  const cases = [
    // A copy onto the file itself, in any spelling.
    ['fs:copy_file', { fromPath: report, toPath: report }, same],
    ['fs:copy_file', { fromPath: report, toPath: `${docs}/./report.csv` }, same],
    ['fs:copy_file', { fromPath: report, toPath: join(docs, 'hard.csv') }, same],
    ['fs:copy_file', { fromPath: report, toPath: join(docs, 'soft.csv') }, same],
    // Pipes and devices are not read, copied or written whole.
    ['fs:read_text_file', { path: pipe }, irregular],
    ['fs:read_file', { path: '/dev/zero' }, irregular],
    ['fs:copy_file', { fromPath: pipe, toPath: join(docs, 'copy') }, irregular],
    ['fs:write_text_file', { path: pipe, contents: 'x' }, irregular],
    // Links do not lead into a hidden folder.
    ['fs:read_text_file', { path: join(docs, 'linkfile') }, forbidden(join(docs, 'linkfile'))],
    ['fs:write_text_file', { path: join(docs, 'linkdir', 'authorized_keys'), contents: 'key' }, forbidden(join(docs, 'linkdir', 'authorized_keys'))],
    ['fs:read_dir', { path: join(docs, 'linkdir') }, forbidden(join(docs, 'linkdir'))],
    ['fs:truncate', { path: join(docs, 'linkfile') }, forbidden(join(docs, 'linkfile'))],
    ['fs:remove', { path: join(docs, 'linkdir', 'id') }, forbidden(join(docs, 'linkdir', 'id'))],
    ['fs:copy_file', { fromPath: join(docs, 'linkfile'), toPath: join(docs, 'stolen') }, forbidden(join(docs, 'linkfile'))],
    ['fs:rename', { oldPath: join(docs, 'linkdir', 'id'), newPath: join(docs, 'id') }, forbidden(join(docs, 'linkdir', 'id'))],
    // Recursive removes and renames take no hidden entry with them.
    ['fs:remove', { path: project, recursive: true }, forbidden(join(project, '.git'))],
    ['fs:rename', { oldPath: project, newPath: join(home, 'moved') }, forbidden(join(project, '.git'))],
    ['fs:remove', { path: home, recursive: true }, forbidden(join(home, '.cache'))],
    // A NUL would cut the path after the check.
    ['fs:write_text_file', { path: join(docs, 'nul\u0000.txt'), contents: 'x' },
      { error: 'invalid args `path` for command `fs:write_text_file`: a path cannot hold a NUL byte' }],
    ['fs:mkdir', { path: join(docs, 'nul\u0000dir'), recursive: true },
      { error: 'invalid args `path` for command `fs:mkdir`: a path cannot hold a NUL byte' }],
    ['get_path_info', { path: `${report}\u0000.txt` }, { value: null }],
    ['get_system_icon', { path: `${report}\u0000.txt` }, { value: null }],
  ];
  for (const [cmd, args, expected] of cases) {
    assert.deepEqual(await answerOf(cmd, args), expected, `${cmd} ${JSON.stringify(args)}`);
  }
  assert.equal(readFileSync(report, 'utf8'), 'a,b\n');
  assert.equal(readFileSync(join(home, '.ssh', 'id'), 'utf8'), 'secret');
  assert.deepEqual(readdirSync(join(home, '.ssh')), ['id']);
  assert.equal(readFileSync(join(project, '.git', 'config'), 'utf8'), '[core]');
  assert.deepEqual(readdirSync(docs).sort(), ['hard.csv', 'linkdir', 'linkfile', 'pipe', 'report.csv', 'soft.csv']);
  // What the pages do with the file system still works: a copy to another name, replacing it.
  assert.deepEqual(await answerOf('fs:copy_file', { fromPath: report, toPath: join(docs, 'copy.csv') }), { value: null });
  assert.deepEqual(await answerOf('fs:copy_file', { fromPath: join(project, 'a.txt'), toPath: join(docs, 'copy.csv') }), { value: null });
  assert.equal(readFileSync(join(docs, 'copy.csv'), 'utf8'), 'a');
  assert.equal(existsSync(join(docs, 'nul')), false);
});
