// A scan whose groups all become pending at once (one size bucket) sends its batches in one
// burst and then an answer that repeats them: the list must come out complete, in the answer's
// order, with its default marks, while the window keeps answering commands.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { PAGE_POST, mappedWindows, startApp, waitFor } from './harness.mjs';

const PAIRS = 3000; // 300 batch events: more than the platform delivers in one script

/** Drops `tree` on the import screen and scans it in `mode`; `beforeStart` runs just before Start Scan. */
async function scanOf(app, tree, mode, beforeStart = async () => {}) {
  await app.dropPaths([tree]);
  await app.clickText('Next →');
  await (await app.driver.findElement(By.css(`input[name="scanType"][value="${mode}"]`))).click();
  await beforeStart();
  await app.clickText('Start Scan');
  await waitFor(async () => (await app.driver.findElements(By.css('[data-testid="marked-summary"]'))).length === 1, {
    timeout: 60000,
    what: 'the scan to end',
  });
}

// In a page: calls then() once ready() holds (or after 10 s) and probe() has given the same value
// for five frames in a row. Boxes and views move for a while after a scroll (the web view scrolls
// smoothly), a resize, or a scan's end (the progress strip folds away).
const WHEN_STILL = `(probe, then, ready = () => true) => {
  const until = performance.now() + 10000;
  let last = NaN;
  let still = 0;
  const frame = () => {
    const now = probe();
    still = now === last && (ready() || performance.now() > until) ? still + 1 : 0;
    last = now;
    if (still >= 5) then();
    else requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}`;

test('a burst of batches reaches the list complete and in order while the window answers', async (t) => {
  const app = await startApp();
  t.after(() => app.stop());
  const tree = join(app.home, 'pairs');
  for (const side of ['a', 'b']) {
    mkdirSync(join(tree, side), { recursive: true });
    for (let i = 0; i < PAIRS; i++) writeFileSync(join(tree, side, `file-${String(i).padStart(5, '0')}.txt`), `pair ${String(i).padStart(8, '0')}`);
  }

  await app.waitForMainVisible();
  await scanOf(app, tree, 'quick', async () => {
    // While the scan runs the page keeps asking the program a small question; every one must be
    // answered, none lost in the burst.
    await app.driver.executeScript(`
      const postText = ${PAGE_POST};
      const post = (cmd, args) => postText(JSON.stringify({ cmd, args }));
      window.__pings = { sent: 0, answered: 0, failed: [] };
      const tick = () => {
        if (document.querySelector('[data-testid="marked-summary"]')) return;
        window.__pings.sent++;
        post('get_path_info', { path: arguments[0] }).then(
          (reply) => (reply[0] === 'v' ? window.__pings.answered++ : window.__pings.failed.push(reply)),
          (error) => window.__pings.failed.push(String(error)));
        setTimeout(tick, 20);
      };
      tick();`, join(tree, 'a'));
  });

  assert.match(await app.driver.findElement(By.css('[data-testid="results-summary"]')).getText(), new RegExp(`^RESULTS: ${PAIRS} CLUSTERS / `));
  assert.match(await app.driver.findElement(By.css('[data-testid="marked-summary"]')).getText(), new RegExp(`^${PAIRS} ITEMS MARKED`));
  const pings = await waitFor(() => app.driver.executeScript('return window.__pings.sent === window.__pings.answered + window.__pings.failed.length && window.__pings'),
    { what: 'every ping answered' });
  assert.deepEqual(pings.failed, []);
  assert.ok(pings.answered > 0);

  // Equal sizes keep the order the groups were made in: ids 1..PAIRS. The list is virtualised, so
  // it is read at evenly spread scroll positions: each view holds consecutive ids, each one a
  // pair of the same name with only its second file marked.
  const views = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const list = document.querySelector('[data-testid="group-list"]');
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    (async () => {
      const views = [];
      for (let k = 0; k <= 20; k++) {
        list.scrollTop = k === 20 ? list.scrollHeight : (list.scrollHeight * k) / 20;
        await frame();
        const cards = [...list.querySelectorAll('[data-testid="group-card"]')];
        views.push(cards.map((card) => ({
          id: Number(card.dataset.groupId),
          rows: [...card.querySelectorAll('[data-testid="file-row"]')].map((row) => [row.dataset.fileId, row.querySelector('input').checked]),
        })));
      }
      done(views);
    })();`);
  const seen = views.flat().sort((a, b) => a.id - b.id);
  assert.equal(seen[0].id, 1);
  assert.equal(seen.at(-1).id, PAIRS);
  for (const view of views) {
    assert.ok(view.length > 0);
    view.forEach((card, i) => {
      if (i > 0) assert.equal(card.id, view[i - 1].id + 1, JSON.stringify(view.map((c) => c.id)));
      const [[first, firstMarked], [second, secondMarked]] = card.rows;
      assert.equal(card.rows.length, 2);
      assert.equal(first.split('/').at(-1), second.split('/').at(-1));
      assert.deepEqual([[first.split('/').at(-2), second.split('/').at(-2)].sort(), firstMarked, secondMarked], [['a', 'b'], false, true]);
    });
  }
});

test('a card of many files draws the rows in view, keeps its height and marks every file', async (t) => {
  // 400 files of one name and size, each in a folder of its own: one quick group.
  const FILES = 400;
  // A screen tall enough for the window to grow by 2,300 px; the window is put where the drag of
  // the harness ends, as it is on the usual screen.
  const app = await startApp({ screen: '1600x3000x24' });
  t.after(() => app.stop());
  const tree = join(app.home, 'many');
  for (let i = 0; i < FILES; i++) {
    mkdirSync(join(tree, `d${String(i).padStart(3, '0')}`), { recursive: true });
    writeFileSync(join(tree, `d${String(i).padStart(3, '0')}`, 'same.txt'), 'same size');
  }
  await app.waitForMainVisible();
  const [main] = await mappedWindows(app.display);
  await app.xdotool('windowmove', '--sync', main.id, '400', '200');
  await scanOf(app, tree, 'quick');
  assert.match(await app.driver.findElement(By.css('[data-testid="marked-summary"]')).getText(), new RegExp(`^${FILES - 1} ITEMS MARKED`));

  // Read a view at a time from the top of the card to its end: the card as tall as all its rows,
  // every row in view drawn (as many as the view's height holds), far rows not drawn, and
  // together every file of the group.
  const views = await app.driver.executeAsyncScript(`const FILES = arguments[0];
    const done = arguments[arguments.length - 1];
    const list = document.querySelector('[data-testid="group-list"]');
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    (async () => {
      const views = [];
      // A view's height at a time, less a row, to the end.
      for (let top = 0; ; top += list.clientHeight - 37) {
        list.scrollTop = top;
        await frame();
        const card = list.querySelector('[data-testid="group-card"]');
        const view = list.getBoundingClientRect();
        const rows = [...card.querySelectorAll('[data-testid="file-row"]')];
        const shown = rows.filter((row) => { const r = row.getBoundingClientRect(); return r.bottom > view.top && r.top < view.bottom; });
        // The rows the view should show, by the card's geometry: below its rule and header.
        const rowsTop = card.getBoundingClientRect().top + 1 + 37;
        const from = Math.max(0, Math.floor((view.top - rowsTop) / 37));
        const to = Math.min(FILES, Math.ceil((view.bottom - rowsTop) / 37));
        views.push({ height: card.offsetHeight, drawn: rows.length, shown: shown.map((row) => row.dataset.fileId),
          marked: shown.map((row) => row.querySelector('input').checked), from, to });
        if (list.scrollTop + list.clientHeight >= list.scrollHeight) break;
      }
      done(views);
    })();`, FILES);
  for (const view of views) {
    assert.equal(view.height, 37 + 37 * FILES + 2);
    assert.ok(view.drawn < 150, `${view.drawn} rows drawn`);
    assert.ok(view.to - view.from > 5, JSON.stringify(view));
    assert.equal(view.shown.length, view.to - view.from, 'every row in view is drawn');
  }
  const seen = new Set(views.flatMap((view) => view.shown));
  assert.equal(seen.size, FILES);
  for (let i = 0; i < FILES; i++) assert.ok(seen.has(join(tree, `d${String(i).padStart(3, '0')}`, 'same.txt')));
  // The defaults: the group's first file alone unmarked.
  assert.equal(views[0].marked[0], false);
  assert.ok(views[0].marked.slice(1).every(Boolean));
  assert.ok(views.slice(1).every((view) => view.marked.every(Boolean)));

  // A row drawn after scrolling marks like any other.
  await (await app.driver.findElement(By.css(`[data-testid="file-row"][data-file-id="${views.at(-1).shown.at(-1)}"] input`))).click();
  await waitFor(async () => (await app.driver.findElement(By.css('[data-testid="marked-summary"]')).getText()).startsWith(`${FILES - 2} ITEMS MARKED`), {
    what: 'the mark to come off',
  });

  // A view that grows over the card by more than the rows drawn beyond it draws the rows it now
  // shows, without a scroll.
  const grown = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const list = document.querySelector('[data-testid="group-list"]');
    list.scrollTop = 37 * 100;
    const settled = (then, ready) => (${WHEN_STILL})(() => list.scrollTop + ' ' + list.clientHeight, then, ready);
    const shown = () => {
      const view = list.getBoundingClientRect();
      return [...list.querySelectorAll('[data-testid="file-row"]')].filter((row) => { const r = row.getBoundingClientRect(); return r.bottom > view.top && r.top < view.bottom; }).length;
    };
    settled(() => {
      const before = { height: list.clientHeight, shown: shown() };
      (${PAGE_POST})(JSON.stringify({ cmd: 'window:set_size', args: { width: 800, height: 2900 } })).then(() => settled(() => {
        const card = list.querySelector('[data-testid="group-card"]');
        const view = list.getBoundingClientRect();
        const rowsTop = card.getBoundingClientRect().top + 1 + 37;
        const from = Math.max(0, Math.floor((view.top - rowsTop) / 37));
        const to = Math.min(arguments[0], Math.ceil((view.bottom - rowsTop) / 37));
        done({ before, height: list.clientHeight, shown: shown(), from, to });
      }, () => list.clientHeight > before.height + 37 * 32 * 1.5), (error) => done({ error: String(error) }));
    });`, FILES);
  assert.ok(grown.height - grown.before.height > 37 * 32 * 1.5, JSON.stringify(grown));
  assert.equal(grown.shown, grown.to - grown.from, `every row in the grown view is drawn: ${JSON.stringify(grown)}`);
});

test('cards keep to their own heights when an action leaves as many groups as before', async (t) => {
  // Two groups of three copies; the larger one is listed first.
  const app = await startApp();
  t.after(() => app.stop());
  const tree = join(app.home, 'threes');
  for (const [name, size] of [['big.bin', 3000], ['small.bin', 300]]) {
    for (const side of ['a', 'b', 'c']) {
      mkdirSync(join(tree, side), { recursive: true });
      writeFileSync(join(tree, side, name), Buffer.alloc(size, name.length));
    }
  }
  await app.waitForMainVisible();
  await scanOf(app, tree, 'deep');
  const summary = () => app.driver.findElement(By.css('[data-testid="marked-summary"]')).getText();
  assert.match(await summary(), /^4 ITEMS MARKED/);

  // The cards as drawn: each one's files, its top and its height, and the space after it.
  const cards = () => app.driver.executeScript(`
    return [...document.querySelectorAll('[data-testid="group-card"]')].map((card) => {
      const box = card.getBoundingClientRect();
      const next = card.parentElement.nextElementSibling?.querySelector('[data-testid="group-card"]');
      return { files: card.querySelectorAll('[data-testid="file-row"]').length, height: Math.round(box.height),
        space: next ? Math.round(next.getBoundingClientRect().top - box.bottom) : null };
    });`);
  const before = await cards();
  assert.deepEqual(before.map((c) => c.files), [3, 3]);

  // Only the first group's second row stays marked; removing that file leaves both groups.
  const rows = await app.driver.executeScript(`return [...document.querySelectorAll('[data-testid="group-card"]')].map((card) =>
    [...card.querySelectorAll('[data-testid="file-row"]')].map((row) => [row.dataset.fileId, row.querySelector('input').checked]))`);
  // Each box is brought into view and left to settle first, and each click is seen before the
  // next: the web view scrolls smoothly and the progress strip folds away after the scan, and a
  // click on a box that moves between the press and the release lands beside it.
  let left = 4;
  for (const [c, card] of rows.entries()) {
    for (const [r, [path, marked]] of card.entries()) {
      if (marked === (c === 0 && r === 1)) continue;
      const box = await app.driver.findElement(By.css(`[data-testid="file-row"][data-file-id="${path}"] input`));
      await app.driver.executeAsyncScript(`const [box, done] = arguments;
        box.scrollIntoView({ block: 'center' });
        (${WHEN_STILL})(() => box.getBoundingClientRect().top, done);`, box);
      await box.click();
      left += marked ? -1 : 1;
      await waitFor(async () => (await summary()).startsWith(`${left} ITEMS MARKED`), { what: `${left} marks` });
    }
  }
  assert.equal(left, 1);
  await app.clickText('REMOVE SELECTED ▼');
  await (await app.driver.findElement(By.css('[data-action="permanent"]'))).click();
  await (await app.driver.findElement(By.css('[data-testid="action-confirm-button"]'))).click();
  await waitFor(async () => (await cards()).map((c) => c.files).join() === '2,3', { timeout: 15000, what: 'the first group to lose a file' });
  assert.equal(existsSync(rows[0][1][0]), false);

  // The shorter card is a row shorter, and the next one follows it as closely as before.
  const after = await cards();
  assert.equal(after[0].height, before[0].height - 37);
  assert.equal(after[0].space, before[0].space);
});
