// Organize mode in the real build: the page grid, its selection, drag reordering, the toolbar,
// menus and dialogs, undo and redo, drafts across a reload, "Don't Save" and Save a Copy. Every
// written document is read back with poppler and qpdf.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp, openTestPage } from '../lib/browser.mjs';
import { numberedPdf, wideJpeg } from '../fixtures/organize/make.mjs';

let app;
let page;
let six;
const work = mkdtempSync(join(tmpdir(), 'pagora-organize-'));
let serial = 0;

before(async () => {
  six = Buffer.from(await numberedPdf({ pages: 6, title: 'Numbered', bookmarks: [4] }));
  app = await openApp();
  page = app.page;
  await page.addInitScript(() => {
    // Save a Copy falls back to a download, which the test can read.
    delete window.showSaveFilePicker;
  });
  await start();
});

after(async () => {
  await app?.close();
  rmSync(work, { recursive: true, force: true });
});

async function start(path = '/?pagora-test') {
  await openTestPage(app, path);
  await page.evaluate(() => window.__pagoraTest.session.useSessionBytes());
}

const hook = (area, fn, ...args) => page.evaluate(([a, name, rest]) => window.__pagoraTest[a][name](...rest), [area, fn, args]);
const active = () => hook('organize', 'active');
const thumbs = () => page.getByTestId('organize-thumb');
const thumb = (n) => page.locator(`[data-testid=organize-thumb][data-page="${n}"]`);
const status = () => page.getByTestId('organize-status').textContent();
const toastText = () => page.getByTestId('toast').textContent();

/** Opens the fixture under a fresh name and switches its tab to Organize mode. */
async function openInOrganize(bytes = six, name = `numbered-${++serial}.pdf`) {
  await page.setInputFiles('#pagora-file-input', { name, mimeType: 'application/pdf', buffer: bytes });
  await page.waitForFunction((n) => window.__pagoraTest.organize.active()?.title === n, name);
  const opened = await active();
  await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state === 'ready', opened.fileId);
  await page.locator('[data-testid=mode-switcher] [data-mode=organize]').click();
  await page.getByTestId('organize-grid').waitFor();
  const tab = await active();
  assert.equal(tab.mode, 'organize');
  await waitPages(await pageCountOf(bytes));
  return tab;
}

async function waitPages(n) {
  await page.waitForFunction((count) => document.querySelectorAll('[data-testid=organize-thumb]').length === count, n);
}

/** Writes base64 bytes to a temporary file for the independent tools. */
function fileOf(b64OrBuffer) {
  const path = join(work, `doc-${++serial}.pdf`);
  writeFileSync(path, typeof b64OrBuffer === 'string' ? Buffer.from(b64OrBuffer, 'base64') : b64OrBuffer);
  return path;
}

async function pageCountOf(bytes) {
  return Number(execFileSync('qpdf', ['--show-npages', fileOf(bytes)]).toString().trim());
}

/** What each page says ("Page 3" → 3, "Extra 2" → 102, an empty page → 0), read by pdftotext, after qpdf --check. */
function orderOfFile(path) {
  execFileSync('qpdf', ['--check', path]);
  return execFileSync('pdftotext', [path, '-'])
    .toString()
    .split('\f')
    .slice(0, -1)
    .map((text) => {
      const extra = /Extra (\d+)/.exec(text);
      return extra ? 100 + Number(extra[1]) : Number(/Page (\d+)/.exec(text)?.[1] ?? 0);
    });
}

/** The page order of the session's current bytes, once it has `count` pages. */
async function order(fileId) {
  // A document opened a moment ago gets its session as it is first shown.
  await page.waitForFunction((id) => window.__pagoraTest.organize.bytes(id) !== null, fileId);
  return orderOfFile(fileOf(await hook('organize', 'bytes', fileId)));
}

async function waitOrder(fileId, expected) {
  for (let i = 0; i < 50; i++) {
    const got = await order(fileId);
    if (JSON.stringify(got) === JSON.stringify(expected)) return;
    await page.waitForTimeout(100);
  }
  assert.deepEqual(await order(fileId), expected);
}

/** Page sizes and rotations as pdfinfo reads them. */
async function pageInfo(fileId) {
  const path = fileOf(await hook('organize', 'bytes', fileId));
  const n = await pageCountOf(await hook('organize', 'bytes', fileId));
  const out = execFileSync('pdfinfo', ['-f', '1', '-l', String(n), '-box', path]).toString();
  return {
    sizes: [...out.matchAll(/Page\s+\d+ size:\s+([\d.]+ x [\d.]+) pts/g)].map((m) => m[1]),
    rotations: [...out.matchAll(/Page\s+\d+ rot:\s+(\d+)/g)].map((m) => Number(m[1])),
    crops: [...out.matchAll(/Page\s+\d+ CropBox:\s+([-\d.\s]+)\n/g)].map((m) => m[1].trim().split(/\s+/).map(Number)),
  };
}

/** A pointer drag from the centre of one thumbnail to a point of another (fraction of its width). */
async function dragThumb(from, to, fx = 0.3) {
  const a = await thumb(from).boundingBox();
  const b = await thumb(to).boundingBox();
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + a.width / 2 + 10, a.y + a.height / 2, { steps: 3 });
  await page.mouse.move(b.x + b.width * fx, b.y + b.height / 2, { steps: 12 });
  await page.mouse.up();
}

test('dragging page 3 before page 1, a selected block forward, and keyboard dragging', async () => {
  const tab = await openInOrganize();
  assert.match(await status(), /Drag to reorder\. Shift-click or Ctrl-click to select several pages\./);
  await dragThumb(3, 1);
  await waitOrder(tab.fileId, [3, 1, 2, 4, 5, 6]);
  // The moved page stays selected at its new place.
  await page.waitForFunction((id) => JSON.stringify(window.__pagoraTest.organize.selection(id)) === '[1]', tab.id);

  // Pages 2 and 3 (now "1" and "2") selected and dragged onto page 5 of 6: 1, 4, 5, 2, 3, 6 of that order.
  await thumb(2).click();
  await thumb(3).click({ modifiers: ['Shift'] });
  assert.equal(await status(), '2 of 6 pages selected');
  await dragThumb(2, 5, 0.6);
  await waitOrder(tab.fileId, [3, 4, 5, 1, 2, 6]);
  assert.deepEqual(await hook('organize', 'selection', tab.id), [4, 5]);

  // Dropped outside the grid (on the toolbar): nothing happens.
  const a = await thumb(1).boundingBox();
  const bar = await page.getByTestId('organize-toolbar').boundingBox();
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + a.width / 2 + 10, a.y + a.height / 2, { steps: 3 });
  await page.mouse.move(bar.x + bar.width / 2, bar.y + bar.height / 2, { steps: 10 });
  await page.mouse.up();
  await page.waitForTimeout(300);
  assert.equal(await hook('session', 'pastLength', tab.fileId), 2);

  // Keyboard: Space lifts the focused page, an arrow moves it, Space drops it.
  await thumb(6).click();
  await thumb(6).focus();
  await page.keyboard.press('Space');
  await page.waitForTimeout(150);
  await page.keyboard.press('ArrowLeft');
  await page.waitForTimeout(150);
  await page.keyboard.press('Space');
  await waitOrder(tab.fileId, [3, 4, 5, 1, 6, 2]);
  assert.equal(await hook('session', 'pastLength', tab.fileId), 3);
});

test('delete, undo and redo; deleting every page is refused', async () => {
  const tab = await openInOrganize();
  await thumb(2).click();
  await page.keyboard.press('Delete');
  await waitPages(5);
  await waitOrder(tab.fileId, [1, 3, 4, 5, 6]);
  assert.deepEqual(await hook('organize', 'selection', tab.id), []);
  await page.keyboard.press('Control+z');
  await waitPages(6);
  await waitOrder(tab.fileId, [1, 2, 3, 4, 5, 6]);
  await page.keyboard.press('Control+Shift+z');
  await waitPages(5);
  await waitOrder(tab.fileId, [1, 3, 4, 5, 6]);

  // Ctrl+A then Delete would leave nothing: refused, nothing changes.
  await thumb(1).click();
  await page.keyboard.press('Control+a');
  assert.equal(await status(), '5 of 5 pages selected');
  assert.equal(await page.getByTestId('organize-select-all').textContent(), 'Deselect All');
  await page.keyboard.press('Delete');
  await page.getByTestId('toast').getByText('A document needs at least one page.').waitFor();
  assert.equal(await thumbs().count(), 5);
  // Clicking empty space clears the selection.
  const grid = await page.getByTestId('organize-grid').boundingBox();
  await page.mouse.click(grid.x + grid.width - 5, grid.y + grid.height + 20);
  assert.match(await status(), /Drag to reorder/);
});

test('rotating a selection and one page from its hover bar; duplicating and reversing', async () => {
  const tab = await openInOrganize();
  await thumb(1).click();
  await thumb(3).click({ modifiers: ['Shift'] });
  await page.getByTestId('organize-rotate-right').click();
  await thumb(4).hover();
  await thumb(4).getByTestId('thumb-rotate-left').click();
  await page.waitForFunction((id) => window.__pagoraTest.session.pastLength(id) === 2, tab.fileId);
  assert.deepEqual((await pageInfo(tab.fileId)).rotations, [90, 90, 90, 270, 0, 0]);

  await thumb(2).click();
  await page.getByTestId('organize-duplicate').click();
  await waitPages(7);
  await waitOrder(tab.fileId, [1, 2, 2, 3, 4, 5, 6]);
  await page.getByTestId('organize-reverse').click();
  await waitOrder(tab.fileId, [6, 5, 4, 3, 2, 2, 1]);
  // The duplicated page keeps its place in the selection through the reversal.
  assert.deepEqual(await hook('organize', 'selection', tab.id), [6]);
});

test('inserting a blank page and a landscape image page after the selection', async () => {
  const tab = await openInOrganize();
  await thumb(2).click();
  await page.getByTestId('organize-insert').click();
  const menu = page.getByTestId('organize-insert-menu');
  assert.match(await menu.textContent(), /After page 2/);
  await menu.getByText('Blank Page').click();
  await waitPages(7);
  await waitOrder(tab.fileId, [1, 2, 0, 3, 4, 5, 6]);

  const chooser = page.waitForEvent('filechooser');
  await page.getByTestId('organize-insert').click();
  await page.getByTestId('organize-insert-menu').getByText('From Images…').click();
  await (await chooser).setFiles({ name: 'wide.jpg', mimeType: 'image/jpeg', buffer: wideJpeg() });
  await waitPages(8);
  const info = await pageInfo(tab.fileId);
  assert.deepEqual(info.sizes, ['612 x 792', '612 x 792', '841.89 x 595.28', '612 x 792', '612 x 792', '612 x 792', '612 x 792', '612 x 792']);
  await waitOrder(tab.fileId, [1, 2, 0, 0, 3, 4, 5, 6]);
});

test('extracting into a new tab and splitting by ranges leave the document unchanged', async () => {
  const tab = await openInOrganize(six, 'Report.PDF');
  await thumb(4).click();
  await thumb(2).click({ modifiers: ['Control'] });
  await page.getByTestId('organize-extract').click();
  await page.getByTestId('organize-extract-menu').getByText('Open as New Document').click();
  await page.waitForFunction(() => window.__pagoraTest.organize.active()?.title === 'Report - Extracted.pdf');
  const extracted = await active();
  await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state === 'ready', extracted.fileId);
  assert.deepEqual(await order(extracted.fileId), [2, 4]);
  assert.equal(await hook('session', 'isDirty', tab.fileId), false);

  await page.getByTestId('tab').filter({ hasText: 'Report.PDF' }).click();
  await page.getByTestId('organize-grid').waitFor();
  await page.getByTestId('organize-split').click();
  const dialog = page.getByTestId('split-dialog');
  assert.match(await dialog.textContent(), /Each part opens as a new document; the original is unchanged\./);
  assert.equal(await dialog.getByTestId('split-count').textContent(), '6 documents will be created.');
  await dialog.getByTestId('split-mode').getByText('By Bookmarks').click();
  // The only top-level bookmark points at page 4: pages 1–3, then 4–6.
  await dialog.getByTestId('split-count').getByText('2 documents will be created.').waitFor();
  await dialog.getByTestId('split-mode').getByText('Custom Ranges').click();
  await dialog.getByTestId('split-ranges').fill('1-3, 9');
  assert.equal(await dialog.getByTestId('split-count').textContent(), '—');
  assert.match(await dialog.textContent(), /Separate ranges with commas, e\.g\. 1-3, 5, 8-/);
  assert.equal(await dialog.getByRole('button', { name: 'Split', exact: true }).isDisabled(), true);
  await dialog.getByTestId('split-ranges').fill('1-3, 3-5');
  assert.equal(await dialog.getByTestId('split-count').textContent(), '2 documents will be created.');
  await dialog.getByRole('button', { name: 'Split', exact: true }).click();
  await page.getByTestId('toast').getByText('Created 2 documents').waitFor();
  await dialog.waitFor({ state: 'detached' });
  const titles = await page.getByTestId('tab').locator('.ws-tab-title').allTextContents();
  assert.ok(titles.includes('Report (1).pdf') && titles.includes('Report (2).pdf'), titles.join(', '));
  const second = await active();
  assert.equal(second.title, 'Report (2).pdf');
  assert.deepEqual(await order(second.fileId), [3, 4, 5]);
  assert.equal(await hook('session', 'isDirty', tab.fileId), false);
});

test('cropping: margins larger than the page keep the dialog open; defaults crop 10 mm', async () => {
  const tab = await openInOrganize();
  await thumb(2).click();
  // The mode bar's Crop tool opens the same dialog.
  await page.locator('[data-testid=tool-bar] [data-tool=crop]').click();
  const dialog = page.getByTestId('crop-dialog');
  await dialog.getByTestId('crop-preview').waitFor();
  // Nothing was selected as the grid appeared: the dialog starts with every page.
  assert.equal(await dialog.getByTestId('crop-affected').textContent(), 'Pages affected: 6');
  await dialog.getByTestId('crop-scope').getByText('Selected Pages').click();
  assert.equal(await dialog.getByTestId('crop-affected').textContent(), 'Pages affected: 1');
  await dialog.getByTestId('crop-top').fill('290');
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await page.getByTestId('toast').getByText('Margins are larger than the page.').waitFor();
  assert.equal(await dialog.isVisible(), true);
  await dialog.getByTestId('crop-top').fill('');
  await dialog.getByTestId('crop-scope').getByText('All Pages').click();
  assert.equal(await dialog.getByTestId('crop-affected').textContent(), 'Pages affected: 6');
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await dialog.waitFor({ state: 'detached' });
  const { crops } = await pageInfo(tab.fileId);
  const mm10 = 10 * (72 / 25.4);
  // An empty top field counts as 0.
  for (const box of crops) {
    assert.deepEqual(box.map((v) => Math.round(v)), [mm10, mm10, 612 - mm10, 792].map(Math.round));
  }
  assert.equal(await hook('session', 'pastLength', tab.fileId), 1);
});

/** Runs `body` in a browser of its own, with the helpers pointed at it. */
async function inFreshBrowser(body) {
  const shared = { app, page };
  app = await openApp();
  page = app.page;
  try {
    await page.addInitScript(() => {
      delete window.showSaveFilePicker;
    });
    await start();
    await body();
  } finally {
    await app.close();
    ({ app, page } = shared);
  }
}

test('a draft restores the edit after a reload; "Don\'t Save" reverts; Save a Copy keeps the order', () => inFreshBrowser(async () => {
  const tab = await openInOrganize();
  await page.getByTestId('organize-reverse').click();
  await waitOrder(tab.fileId, [6, 5, 4, 3, 2, 1]);
  await page.waitForSelector('[data-testid=tab].is-active.is-dirty, [data-testid=tab].is-dirty');

  // Save a Copy: a download whose pages are in the new order.
  const download = page.waitForEvent('download');
  await page.keyboard.press('Control+Shift+S');
  const copy = join(work, 'copy.pdf');
  await (await download).saveAs(copy);
  assert.deepEqual(orderOfFile(copy), [6, 5, 4, 3, 2, 1]);

  await page.waitForTimeout(1800);
  await start();
  await page.waitForFunction((id) => window.__pagoraTest.organize.active()?.id === id, tab.id);
  await page.getByTestId('organize-grid').waitFor();
  await page.waitForSelector('[data-testid=tab].is-dirty');
  await waitPages(6);
  await waitOrder(tab.fileId, [6, 5, 4, 3, 2, 1]);

  await page.keyboard.press('Control+w');
  const prompt = page.getByTestId('close-confirm');
  await prompt.getByRole('button', { name: "Don't Save" }).click();
  await prompt.waitFor({ state: 'detached' });
  // Reopened from the recent files: the last stored version, without the unsaved mark.
  await page.keyboard.press('Control+Shift+H');
  await page.getByTestId('recent-card').filter({ hasText: tab.title }).first().click();
  await page.waitForFunction((n) => window.__pagoraTest.organize.active()?.title === n, tab.title);
  const again = await active();
  assert.equal(again.fileId, tab.fileId);
  await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state === 'ready', again.fileId);
  assert.deepEqual(await order(again.fileId), [1, 2, 3, 4, 5, 6]);
  assert.equal(await hook('session', 'isDirty', again.fileId), false);
  assert.equal(await page.locator('[data-testid=tab].is-dirty').filter({ hasText: tab.title }).count(), 0);
}));

test('double-clicking a page opens it in Read mode with the Select tool', async () => {
  const tab = await openInOrganize();
  await thumb(5).dblclick();
  await page.waitForFunction(() => window.__pagoraTest.organize.active()?.mode === 'read');
  const now = await active();
  assert.equal(now.id, tab.id);
  assert.equal(now.tool, 'select');
  await page.waitForFunction(() => window.__pagoraTest.organize.active()?.page === 5);
});

test('a password-protected document fails with the protected-document message', async () => {
  const locked = Buffer.from(
    execFileSync('qpdf', ['--encrypt', '', 'owner', '256', '--', fileOf(six), '-']),
  );
  const tab = await openInOrganize(locked, 'locked.pdf');
  await page.getByTestId('organize-reverse').click();
  await page.getByTestId('toast').getByText('This document is password protected. Remove security in Protect mode to edit it.').waitFor();
  assert.equal(await hook('session', 'isDirty', tab.fileId), false);
});

test('inserting pages from a PDF and replacing pages 2 and 4 of 5 with a 2-page PDF', async () => {
  const five = Buffer.from(await numberedPdf({ pages: 5 }));
  const extra = Buffer.from(await numberedPdf({ pages: 2, prefix: 'Extra' }));
  const tab = await openInOrganize(five);
  let chooser = page.waitForEvent('filechooser');
  await page.getByTestId('organize-insert').click();
  assert.match(await page.getByTestId('organize-insert-menu').textContent(), /After page 5/);
  await page.getByTestId('organize-insert-menu').getByText('From PDF File…').click();
  await (await chooser).setFiles({ name: 'extra.pdf', mimeType: 'application/pdf', buffer: extra });
  await waitOrder(tab.fileId, [1, 2, 3, 4, 5, 101, 102]);

  await page.keyboard.press('Control+z');
  await waitPages(5);
  await thumb(4).click();
  await thumb(2).click({ modifiers: ['Control'] });
  chooser = page.waitForEvent('filechooser');
  await page.getByTestId('organize-replace').click();
  await (await chooser).setFiles({ name: 'extra.pdf', mimeType: 'application/pdf', buffer: extra });
  await waitOrder(tab.fileId, [1, 101, 102, 3, 5]);
  assert.deepEqual(await hook('organize', 'selection', tab.id), []);

  // A file that is not a PDF is refused with the engine's message; nothing changes.
  await thumb(1).click();
  chooser = page.waitForEvent('filechooser');
  await page.getByTestId('organize-replace').click();
  await (await chooser).setFiles({ name: 'notes.pdf', mimeType: 'application/pdf', buffer: Buffer.from('not a pdf') });
  await page.getByTestId('toast').getByText('The file is not a valid PDF or is damaged.').waitFor();
  await waitOrder(tab.fileId, [1, 101, 102, 3, 5]);
});

test('pending annotations follow their pages; copies and deleted pages do not keep them', async () => {
  const tab = await openInOrganize();
  await hook('organize', 'addAnnot', tab.fileId, 'a2', 2);
  await hook('organize', 'addAnnot', tab.fileId, 'a3', 3);
  await thumb(3).click();
  await page.getByTestId('organize-duplicate').click();
  await waitPages(7);
  assert.deepEqual(await hook('organize', 'annots', tab.fileId), ['a2@2', 'a3@3']);
  await thumb(2).click();
  await page.keyboard.press('Delete');
  await waitPages(6);
  assert.deepEqual(await hook('organize', 'annots', tab.fileId), ['a3@2']);
  await dragThumb(2, 6, 0.6);
  await waitOrder(tab.fileId, [1, 3, 4, 5, 6, 3]);
  assert.deepEqual(await hook('organize', 'annots', tab.fileId), ['a3@6']);
});
