// The pages in the real program: import by a real drop, a deep scan of a small tree, moving the
// marked copies into the default folder, CSV and PDF exports through the native save dialog, and
// what the footer and the group badges show. Each screen is saved as a screenshot.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync, readdirSync, existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { startApp, waitFor } from './harness.mjs';
import { pathsOfPage, readColumns } from './pdf_columns.mjs';

/**
 * Two folders with copies across them: a.bin in both (same bytes), b.txt in both (same bytes),
 * c.txt in both with other bytes (a deep scan must not group it), a lone d.txt.
 */
function makeTree(home) {
  const left = join(home, 'tree', 'left');
  const right = join(home, 'tree', 'right');
  mkdirSync(left, { recursive: true });
  mkdirSync(right, { recursive: true });
  const big = Buffer.alloc(10000, 7);
  writeFileSync(join(left, 'a.bin'), big);
  writeFileSync(join(right, 'a.bin'), big);
  writeFileSync(join(left, 'b.txt'), 'same text\n');
  writeFileSync(join(right, 'b.txt'), 'same text\n');
  writeFileSync(join(left, 'c.txt'), 'left\n');
  writeFileSync(join(right, 'c.txt'), 'rite\n');
  writeFileSync(join(left, 'd.txt'), 'alone\n');
  return { left, right };
}

const css = (app, selector) => app.driver.findElement(By.css(selector));
const allCss = (app, selector) => app.driver.findElements(By.css(selector));
const text = async (app, selector) => (await css(app, selector)).getText();
const bodyText = (app) => app.driver.executeScript('return document.body.innerText');

/** Drops `folders`, scans them, and waits for the end; with `shots`, saves each screen. */
async function startScanOf(app, folders, scanType, { shots = false, timeout = 15000 } = {}) {
  await app.waitForMainVisible();
  const overlay = await app.dropPaths(folders);
  assert.match(overlay, /DROP TO IMPORT FOLDER/);
  await waitFor(async () => /^\d+ Items$/.test(await text(app, '[data-testid="item-count"]')), { what: 'the dropped items' });
  assert.match(await bodyText(app), /Import: Scan Folder/);
  if (shots) await app.screenshot('import');
  await app.clickText('Next →');
  await (await css(app, `input[name="scanType"][value="${scanType}"]`)).click();
  if (shots) await app.screenshot('scan-configuration');
  await app.clickText('Start Scan');
  await waitFor(async () => (await allCss(app, '[data-testid="marked-summary"]')).length === 1, { timeout, what: 'the scan to end' });
  if (shots) await app.screenshot('analysis');
}

/** Answers the native save dialog with `path` and waits for the export to finish writing it. */
async function saveAs(app, path) {
  const dialog = await waitFor(async () => {
    const { stdout } = await app.xdotool('search', '--onlyvisible', '--name', '^Save File$').catch(() => ({ stdout: '' }));
    return stdout.trim().split('\n').filter(Boolean)[0];
  }, { timeout: 30000, what: 'the save dialog' });
  await app.xdotool('windowfocus', '--sync', dialog);
  await app.xdotool('key', '--window', dialog, 'ctrl+a');
  await app.xdotool('type', '--window', dialog, '--delay', '20', path);
  await app.xdotool('key', '--window', dialog, 'Return');
  await waitFor(() => existsSync(path), { timeout: 15000, what: 'the report file' });
  await waitFor(async () => (await allCss(app, '[data-testid="export-progress"]')).length === 0, { what: 'the export dialog to close' });
}

/** The page boxes of `selectors` (null for one that is not shown), in CSS pixels. */
function boxes(app, selectors) {
  return app.driver.executeScript(`return arguments[0].map((s) => {
    const e = document.querySelector(s);
    if (!e) return null;
    const r = e.getBoundingClientRect();
    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, scrollHeight: e.scrollHeight, clientHeight: e.clientHeight };
  });`, selectors);
}

async function groupsShown(app) {
  const cards = [];
  for (const card of await allCss(app, '[data-testid="group-card"]')) {
    const rows = [];
    for (const row of await card.findElements(By.css('[data-testid="file-row"]'))) {
      rows.push({ id: await row.getAttribute('data-file-id'), marked: await row.findElement(By.css('input')).isSelected() });
    }
    cards.push({
      // WebDriver's visible text of an ellipsis-truncated element comes back empty; the DOM text does not.
      name: await card.findElement(By.css('[data-testid="group-name"]')).getAttribute('textContent'),
      items: await card.findElement(By.css('[data-testid="group-size-matches"]')).getText(),
      method: await card.findElement(By.css('[data-testid="group-method"]')).getText(),
      rows,
    });
  }
  return cards;
}

test('drop two folders, deep-scan them, and move the marked copies to the desktop folder', async (t) => {
  const app = await startApp();
  t.after(() => app.stop());
  const { left, right } = makeTree(app.home);

  await app.waitForMainVisible();
  const start = await bodyText(app);
  for (const label of ['Select Import Source', 'SELECT FILES', 'SCAN FOLDER', 'SYSTEM ANALYSIS', 'Quillmoor Twinsift']) assert.ok(start.includes(label), label);
  // On Linux the title bar carries the window buttons at its right end.
  assert.equal((await allCss(app, '[data-testid="window-close"]')).length, 1);

  await startScanOf(app, [left, right], 'deep', { shots: true });
  const groups = await groupsShown(app);
  // Largest first: a.bin frees 10,000 bytes, b.txt 10; c.txt differs in content.
  assert.deepEqual(groups, [
    {
      name: 'a.bin',
      items: '2 ITEMS',
      method: 'BYTE-BY-BYTE (SHA-256): 100%',
      rows: [{ id: join(left, 'a.bin'), marked: false }, { id: join(right, 'a.bin'), marked: true }],
    },
    {
      name: 'b.txt',
      items: '2 ITEMS',
      method: 'BYTE-BY-BYTE (SHA-256): 100%',
      rows: [{ id: join(left, 'b.txt'), marked: false }, { id: join(right, 'b.txt'), marked: true }],
    },
  ]);
  assert.equal(await text(app, '[data-testid="results-summary"]'), 'RESULTS: 2 CLUSTERS / 9.78 KB RECLAIMABLE');
  assert.equal(await text(app, '[data-testid="marked-summary"]'), '2 ITEMS MARKEDReclaim 9.78 KB Storage');
  // Boxes ticked one after another all count: each click works on the marks as the last one left them.
  const box = (path) => css(app, `[data-testid="file-row"][data-file-id="${path}"] input`);
  const tick = async (path, summary) => {
    await (await box(path)).click();
    await waitFor(async () => (await text(app, '[data-testid="marked-summary"]')) === summary, { timeout: 3000, what: summary });
  };
  await tick(join(right, 'b.txt'), '1 ITEMS MARKEDReclaim 9.77 KB Storage');
  await tick(join(left, 'a.bin'), '2 ITEMS MARKEDReclaim 19.53 KB Storage');
  await tick(join(right, 'b.txt'), '3 ITEMS MARKEDReclaim 19.54 KB Storage');
  await tick(join(left, 'a.bin'), '2 ITEMS MARKEDReclaim 9.78 KB Storage');
  assert.deepEqual((await groupsShown(app)).map((g) => g.rows), groups.map((g) => g.rows));

  // At the 800 px minimum the analysis footer is full: no label may wrap out of its bar, and the
  // right-hand group may not run into the export control.
  const footer = await app.driver.executeScript(`
    const box = (e) => e.getBoundingClientRect();
    const f = document.querySelector('footer');
    return {
      wrapped: [...f.querySelectorAll('button, [data-testid="marked-summary"] > div')]
        .filter((e) => e.scrollHeight > e.clientHeight || e.getClientRects().length > 1 || box(e).height > 40)
        .map((e) => e.textContent),
      gap: box(f.querySelector('[data-testid="marked-summary"]')).left - box(f.querySelector('[data-testid="export-button"]')).right,
      width: window.innerWidth,
    };`);
  assert.equal(footer.width, 800);
  assert.deepEqual(footer.wrapped, []);
  assert.ok(footer.gap >= 16, `the marked summary ${footer.gap} px from the export control`);

  await app.clickText('REMOVE SELECTED ▼');
  assert.deepEqual(
    await Promise.all((await allCss(app, '[role="menuitem"]')).map((e) => e.getText())),
    ['Permanently Delete', 'Move to Recycle Bin', 'Move to Folder...'],
  );
  await (await css(app, '[data-action="move"]')).click();
  const target = join(app.home, 'Desktop', 'Duplicate Files');
  assert.equal(await (await css(app, '[data-testid="move-target"]')).getAttribute('textContent'), target);
  assert.equal(await text(app, '[data-testid="action-confirm-text"]'), 'Move 2 files (9.78 KB) to the selected folder.');
  await (await css(app, '[data-testid="action-confirm-button"]')).click();

  await waitFor(async () => (await allCss(app, '[data-testid="no-duplicates"]')).length === 1, { timeout: 15000, what: 'the list to empty' });
  assert.deepEqual(readdirSync(target).sort(), ['a.bin', 'b.txt']);
  assert.deepEqual(readdirSync(right).sort(), ['c.txt']);
  assert.deepEqual(readdirSync(left).sort(), ['a.bin', 'b.txt', 'c.txt', 'd.txt']);
  assert.equal((await allCss(app, '[data-testid="error-text"]')).length, 0);
});

test('a quick scan exports its groups as CSV through the save dialog', async (t) => {
  const app = await startApp();
  t.after(() => app.stop());
  const { left, right } = makeTree(app.home);
  await startScanOf(app, [left, right], 'quick');
  const shown = await groupsShown(app);
  assert.ok(shown.length >= 2, JSON.stringify(shown));

  await (await css(app, '[data-testid="export-button"]')).click();
  await (await css(app, '[data-export="csv"]')).click();
  const report = join(app.home, 'report.csv');
  await saveAs(app, report);

  const lines = readFileSync(report, 'utf8').split('\n');
  assert.equal(lines[0], 'Group ID,Filename,Path,Size,Match Percentage,Method');
  const expected = [];
  for (const group of shown) for (const row of group.rows) expected.push(row.id);
  assert.deepEqual(lines.slice(1).map((l) => JSON.parse(`[${l}]`)[2]), expected);
  const aBin = lines.find((l) => l.includes(`"${join(left, 'a.bin')}"`));
  assert.match(aBin, /^"\d+","a\.bin","[^"]+","10000","Potentially 90%","Size & Name Meta Match"$/);
  assert.ok(!readFileSync(report, 'utf8').endsWith('\n'));
});

// Folder and file names in the scripts a report must carry; the same file under two folders.
const SCRIPT_NAMES = [
  ['Backup Copy', 'Ünïcödé ñame.txt'],
  ['Φωτογραφίες διακοπών', 'παραλία.jpg'],
  ['Документы', 'отчёт.docx'],
  ['更多 文件', '照片.png'],
  ['مجلد جديد', 'ملف_قديم.txt'],
  ['תיקייה חדשה', 'קובץ.txt'],
];

test('a report of names in every script, a trash that fails for two files, and badges past 10,000', async (t) => {
  const app = await startApp();
  t.after(() => app.stop());
  const sides = ['left', 'right'].map((side) => join(app.home, 'scripts', side));
  SCRIPT_NAMES.forEach(([folder, file], i) => {
    for (const side of sides) {
      mkdirSync(join(side, folder), { recursive: true });
      writeFileSync(join(side, folder, file), `content of ${i}\n`.repeat(i + 1));
    }
  });
  await startScanOf(app, sides, 'deep');
  // The largest copies first (file i holds i + 1 lines), each group's files in the order dropped.
  const listed = SCRIPT_NAMES.map(([folder, file]) => sides.map((side) => join(side, folder, file))).reverse();
  const shown = await groupsShown(app);
  assert.deepEqual(shown.map((g) => g.rows.map((r) => r.id)), listed.slice(0, shown.length));

  // The PDF's paths, read back from the file as pdftotext extracts them, are the listed paths.
  await (await css(app, '[data-testid="export-button"]')).click();
  await app.screenshot('export-menu');
  await (await css(app, '[data-export="pdf"]')).click();
  const report = join(app.home, 'report.pdf');
  await saveAs(app, report);
  const { columns } = readColumns(report);
  assert.deepEqual(columns.path.flatMap(pathsOfPage), listed.flat());

  // Two of the marked copies vanish before they are trashed: the footer reports them, and at
  // the 800 x 600 minimum the message stays in the footer's right group, whole, clear of the left.
  const marked = shown.flatMap((g) => g.rows.filter((r) => r.marked).map((r) => r.id));
  for (const path of marked.slice(0, 2)) rmSync(path);
  await app.clickText('REMOVE SELECTED ▼');
  await (await css(app, '[data-action="trash"]')).click();
  await (await css(app, '[data-testid="action-confirm-button"]')).click();
  await waitFor(async () => (await allCss(app, '[data-testid="error-text"]')).length === 1, { timeout: 15000, what: 'the failure message' });
  assert.equal(await text(app, '[data-testid="error-text"]'), 'Failed to process 2 file(s). They might be in use by another program.');
  await app.screenshot('footer-failure');
  assert.deepEqual(await app.driver.executeScript('return [innerWidth, innerHeight]'), [800, 600]);
  const [message, footer, exportButton, leftGroup, rightGroup] = await boxes(app, [
    '[data-testid="error-text"]',
    'footer',
    '[data-testid="export-button"]',
    'footer > div:first-child',
    '[data-testid="footer-right"]',
  ]);
  assert.ok(message.left >= rightGroup.left && message.right <= rightGroup.right, `the message ${JSON.stringify(message)} inside the right group ${JSON.stringify(rightGroup)}`);
  assert.ok(message.left >= leftGroup.right + 16, `the message starts ${message.left - leftGroup.right} px after the left group`);
  assert.ok(message.left >= exportButton.right, 'the message clear of the export button');
  assert.ok(message.top >= footer.top && message.bottom <= footer.bottom, `the message ${JSON.stringify(message)} inside the footer ${JSON.stringify(footer)}`);
  assert.ok(message.scrollHeight <= message.clientHeight, 'no line of the message cut off');

  // A list of more than 10,000 groups: the last badges show their numbers whole.
  const pairs = 10005;
  const big = ['a', 'b'].map((side) => join(app.home, 'big', side));
  for (const side of big) {
    mkdirSync(side, { recursive: true });
    for (let i = 0; i < pairs; i++) writeFileSync(join(side, `f${i}.txt`), String(i));
  }
  await startScanOf(app, big, 'quick', { timeout: 60000 });
  await app.driver.executeScript("const l = document.querySelector('[data-testid=\"group-list\"]'); l.scrollTop = l.scrollHeight;");
  const badges = await waitFor(async () => {
    const found = await app.driver.executeScript(`return [...document.querySelectorAll('[data-testid="group-badge"]')].map((b) => {
      const range = document.createRange();
      range.selectNodeContents(b);
      return { text: b.textContent, box: b.getBoundingClientRect().width, ink: range.getBoundingClientRect().width };
    });`);
    return found.some((b) => Number(b.text) >= 10000) ? found : null;
  }, { what: 'the badges at the end of the list' });
  for (const badge of badges) assert.ok(badge.ink + 4 <= badge.box, `badge ${badge.text}: text ${badge.ink} px in a ${badge.box} px badge`);
  await app.screenshot('badges');
});
