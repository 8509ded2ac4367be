// Document sessions in the real build: opening by input and drop, passwords, drafts across a
// reload, discarding, saving into the library, saving a copy, and releasing closed documents.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from '../lib/browser.mjs';

const FIX = new URL('../fixtures/session/', import.meta.url).pathname;
const fixture = (name) => join(FIX, name);
const LIBRARY = 'Saved in pagora. Use Share › Save a Copy to export the file.';

async function withHooks(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => window.__pagoraTest?.ready === true);
  // Documents come from their sessions (other hooks may serve test bytes instead).
  await page.evaluate(() => window.__pagoraTest.session.useSessionBytes());
}

async function start(options = {}) {
  const app = await openApp(options);
  await withHooks(app.page, app.url('/?pagora-test'));
  return app;
}

const docMeta = (page) => page.locator('.ws-doc-meta').textContent();

const hook = (page, fn, ...args) =>
  page.evaluate(([name, a]) => window.__pagoraTest.session[name](...a), [fn, args]);

async function openByInput(page, ...names) {
  await page.setInputFiles('#pagora-file-input', names.map(fixture));
}

async function waitReady(page, fileId) {
  await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state === 'ready', fileId);
}

/** Opens the fixture through the file input; resolves with its file id once it is shown. */
async function openReady(page, name) {
  await openByInput(page, name);
  const fileId = await hook(page, 'activeFileId');
  await waitReady(page, fileId);
  return fileId;
}

const tabTitles = (page) => page.getByTestId('tab').locator('.ws-tab-title').allTextContents();
const toastText = (page) => page.getByTestId('toast').textContent();

/** Drops files (name, media type, bytes) on the window as the browser would. */
async function drop(page, files) {
  await page.evaluate((list) => {
    const dt = new DataTransfer();
    for (const f of list) dt.items.add(new File([new Uint8Array(f.bytes)], f.name, { type: f.type, lastModified: 1700000000000 }));
    const target = document.querySelector('[data-testid=drop-area]') ?? document.body;
    for (const type of ['dragenter', 'dragover', 'drop']) {
      target.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
    }
  }, files);
}

const bytesOf = (name) => [...readFileSync(fixture(name))];

test('opening by the file input and by drop; the same file twice keeps one tab; only PDFs open', async () => {
  const app = await start();
  const { page } = app;
  try {
    await openByInput(page, 'report.pdf');
    await page.getByTestId('tab').first().waitFor();
    await openByInput(page, 'report.pdf');
    await drop(page, [
      { name: 'notes.txt', type: 'text/plain', bytes: bytesOf('notes.txt') },
      { name: 'Dropped.PDF', type: '', bytes: bytesOf('report.pdf') },
    ]);
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=tab]').length === 2);
    assert.deepEqual(await tabTitles(page), ['report.pdf', 'Dropped.PDF']);
    const fileId = await hook(page, 'activeFileId');
    await waitReady(page, fileId);
    assert.equal((await hook(page, 'view', fileId)).pages, 2);

    // A damaged file shows the failure panel and leaves the recent files.
    await openByInput(page, 'damaged.pdf');
    const failure = page.locator('[data-testid=doc-error][data-reason=invalid]');
    await failure.waitFor();
    assert.match(await failure.textContent(), /pagora couldn't open this fileIt may be damaged or not a PDF document\./);
    assert.equal(await failure.getByRole('button').count(), 0);
    const damaged = await hook(page, 'activeFileId');
    assert.equal((await hook(page, 'recentIds')).includes(damaged), false);
  } finally {
    await app.close();
  }
});

test('a wrong password, then the right one; a later change reopens without asking', async () => {
  const app = await start();
  const { page } = app;
  try {
    await openByInput(page, 'locked.pdf');
    const form = page.getByTestId('doc-password');
    await form.waitFor();
    assert.match(await form.textContent(), /This document is password protected/);
    assert.match(await form.textContent(), /Enter the password to open “locked\.pdf”\./);
    const unlock = form.getByRole('button', { name: 'Unlock' });
    assert.equal(await unlock.isDisabled(), true);
    await form.getByPlaceholder('Password').fill('wrong');
    await unlock.click();
    await page.getByText('Incorrect password. Try again.').waitFor();
    await page.getByTestId('doc-password').getByPlaceholder('Password').fill('open-sesame');
    await page.getByTestId('doc-password').getByRole('button', { name: 'Unlock' }).click();
    const fileId = await hook(page, 'activeFileId');
    await waitReady(page, fileId);
    assert.equal(await hook(page, 'sameBytes', fileId), true);
    await waitReady(page, fileId);
    assert.equal(await page.getByTestId('doc-password').count(), 0);
    // The object writer refuses encrypted bytes: the change fails with the protected-document text.
    assert.equal(await hook(page, 'addPage', fileId), false);
    assert.equal(await toastText(page), 'This document is password protected. Remove security in Protect mode to edit it.');
    assert.equal(await hook(page, 'pastLength', fileId), 1);
  } finally {
    await app.close();
  }
});

test('a change survives a reload as a draft with the unsaved mark; "Don\'t Save" reverts it', async () => {
  const app = await start();
  const { page } = app;
  try {
    const fileId = await openReady(page, 'report.pdf');
    assert.equal(await hook(page, 'addPage', fileId), true);
    await page.waitForSelector('[data-testid=tab].is-dirty');
    await page.waitForTimeout(2000);
    // A plain start, as after quitting the program.
    await page.goto(app.url('/'));
    await page.waitForSelector('[data-testid=tab].is-dirty');
    await page.waitForFunction(() => document.querySelector('.ws-doc-meta')?.textContent.startsWith('3 pages'));
    assert.equal(await page.getByTestId('save').isDisabled(), false);

    await page.keyboard.press('Control+w');
    const prompt = page.getByTestId('close-confirm');
    await prompt.waitFor();
    assert.match(await prompt.textContent(), /Save changes to “report\.pdf”\?/);
    await prompt.getByRole('button', { name: "Don't Save" }).click();
    await page.getByTestId('home').waitFor();
    await page.getByTestId('recent-card').first().click();
    await page.waitForFunction(() => document.querySelector('.ws-doc-meta')?.textContent.startsWith('2 pages'));
    assert.equal(await page.locator('[data-testid=tab].is-dirty').count(), 0);
    assert.equal(await page.getByTestId('save').isDisabled(), true);
  } finally {
    await app.close();
  }
});

test('saving a dropped file keeps it in the library; a failed change changes nothing; Save a Copy downloads a valid PDF', async () => {
  const app = await start();
  const { page } = app;
  // Without the save picker the copy is offered as a download.
  await page.addInitScript(() => {
    delete window.showSaveFilePicker;
  });
  await withHooks(page, app.url('/?pagora-test'));
  const dir = mkdtempSync(join(tmpdir(), 'pagora-copy-'));
  try {
    await drop(page, [{ name: 'dropped.pdf', type: 'application/pdf', bytes: bytesOf('report.pdf') }]);
    const fileId = await hook(page, 'activeFileId');
    await waitReady(page, fileId);
    assert.equal(await hook(page, 'failChange', fileId, 'Margins are larger than the page.'), false);
    assert.equal(await toastText(page), 'Margins are larger than the page.');
    assert.equal(await hook(page, 'isDirty', fileId), false);

    assert.equal(await hook(page, 'addPage', fileId), true);
    await page.keyboard.press('Control+s');
    await page.getByTestId('toast').getByText(LIBRARY).waitFor();
    assert.equal(await hook(page, 'isDirty', fileId), false);

    const download = page.waitForEvent('download');
    await page.keyboard.press('Control+Shift+S');
    const file = await download;
    assert.equal(file.suggestedFilename(), 'dropped.pdf');
    const saved = join(dir, 'copy.pdf');
    await file.saveAs(saved);
    execFileSync('qpdf', ['--check', saved]);
    const pages = execFileSync('qpdf', ['--show-npages', saved]).toString().trim();
    assert.equal(pages, '3');
    await page.getByTestId('toast').getByText('Copy saved').waitFor();
  } finally {
    await app.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('saving a document opened with a file handle writes that file and shows "Saved"', async () => {
  const app = await start();
  const { page } = app;
  try {
    const fileId = await openReady(page, 'report.pdf');
    // The handle a picker would have given: a real file of the origin's private file system.
    await page.evaluate((id) => window.__pagoraTest.storage.putOpfsHandle(id, 'report.pdf'), fileId);
    assert.equal(await hook(page, 'addPage', fileId), true);
    await page.keyboard.press('Control+s');
    await page.getByTestId('toast').getByText('Saved', { exact: true }).waitFor();
    const written = await page.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      const file = await (await root.getFileHandle('report.pdf')).getFile();
      return [...new Uint8Array(await file.arrayBuffer())];
    });
    const dir = mkdtempSync(join(tmpdir(), 'pagora-disk-'));
    try {
      const path = join(dir, 'report.pdf');
      writeFileSync(path, Buffer.from(written));
      execFileSync('qpdf', ['--check', path]);
      assert.equal(execFileSync('qpdf', ['--show-npages', path]).toString().trim(), '3');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    assert.equal(await hook(page, 'isDirty', fileId), false);
  } finally {
    await app.close();
  }
});

test('closing the last tab of a file releases its session', async () => {
  const app = await start();
  const { page } = app;
  try {
    const first = await openReady(page, 'report.pdf');
    await drop(page, [{ name: 'other.pdf', type: 'application/pdf', bytes: bytesOf('report.pdf') }]);
    const second = await hook(page, 'activeFileId');
    await waitReady(page, second);
    assert.deepEqual((await hook(page, 'fileIds')).sort(), [first, second].sort());
    await page.keyboard.press('Control+w');
    await page.waitForFunction((id) => !window.__pagoraTest.session.has(id), second);
    assert.equal(await hook(page, 'has', first), true);
  } finally {
    await app.close();
  }
});

test('a file that lost its cross-reference table opens with every page, as other readers open it', async () => {
  const { createRequire } = await import('node:module');
  const { PDFDocument, StandardFonts } = createRequire(import.meta.url)('pdf-lib');
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= 4; i++) doc.addPage([300, 300]).drawText(`Page ${i}`, { x: 40, y: 150, size: 18, font });
  const whole = Buffer.from(await doc.save({ useObjectStreams: false })).toString('latin1');
  // Table and startxref gone; the objects and the trailer dictionary stay.
  const cut = whole.lastIndexOf('\nxref');
  const broken = whole.slice(0, cut + 1) + whole.slice(whole.indexOf('trailer', cut)).replace(/startxref\s+\d+\s+/, '');
  const dir = mkdtempSync(join(tmpdir(), 'pagora-noxref-'));
  const app = await start();
  try {
    const file = join(dir, 'no-table.pdf');
    writeFileSync(file, Buffer.from(broken, 'latin1'));
    assert.match(execFileSync('pdfinfo', [file]).toString(), /Pages:\s+4/);
    await app.page.setInputFiles('#pagora-file-input', file);
    const fileId = await hook(app.page, 'activeFileId');
    await app.page.waitForFunction((id) => window.__pagoraTest.session.view(id).state !== 'loading', fileId, { timeout: 30000 });
    assert.deepEqual(await hook(app.page, 'view', fileId), { state: 'ready', pages: 4, reason: null, incorrect: null });
  } finally {
    await app.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
