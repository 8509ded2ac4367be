// A window reloaded right after a file was opened, while its bytes were still being written to
// IndexedDB: the restored session never shows a tab that has lost its file. A tab waits to be
// stored until the bytes are written; bytes that never landed are read again through the file's
// handle.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { openApp } from '../lib/browser.mjs';

const REPORT = new URL('../fixtures/session/report.pdf', import.meta.url).pathname;

async function ready(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => window.__pagoraTest?.ready === true);
  await page.evaluate(() => window.__pagoraTest.session.useSessionBytes());
}

const hook = (page, fn, ...args) => page.evaluate(([name, a]) => window.__pagoraTest.session[name](...a), [fn, args]);

/** Titles of the tabs the stored session holds (what a reload brings back). */
const storedTabs = (page) => page.evaluate(() => (JSON.parse(localStorage.getItem('pagora.prefs') ?? '{}').state?.tabs ?? []).map((t) => t.title));

/** Waits until the stored session holds these tab titles. */
const waitStoredTabs = (page, titles, timeout = 30000) =>
  page.waitForFunction(
    (want) => JSON.stringify((JSON.parse(localStorage.getItem('pagora.prefs') ?? '{}').state?.tabs ?? []).map((t) => t.title)) === want,
    JSON.stringify(titles),
    { timeout },
  );

/**
 * Every write of document bytes stays under way until the page goes: its transaction is kept open,
 * so a reload aborts it as it would abort a slow write of a large file.
 */
const holdByteWrites = (page) =>
  page.evaluate(() => {
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (value, key) {
      if (this.name === 'files') {
        const store = this;
        const keepOpen = () => (store.count().onsuccess = keepOpen);
        keepOpen();
      }
      return put.call(this, value, key);
    };
  });

test('a file opened by the file input and reloaded at once: its tab comes back only with its bytes', async () => {
  const app = await openApp();
  const { page } = app;
  const url = app.url('/?pagora-test');
  try {
    await ready(page, url);
    await holdByteWrites(page);
    await page.setInputFiles('#pagora-file-input', REPORT);
    await page.getByTestId('tab').first().waitFor();
    const fileId = await hook(page, 'activeFileId');
    await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state === 'ready', fileId);
    assert.deepEqual(await storedTabs(page), [], 'the tab waits for its bytes');

    await ready(page, url);
    // No tab saying "This file is no longer available".
    assert.equal(await page.getByTestId('tab').count(), 0);
    assert.equal(await page.getByText('This file is no longer available').count(), 0);

    // Once the bytes are written the tab is stored, and a reload restores the document.
    await page.setInputFiles('#pagora-file-input', REPORT);
    await waitStoredTabs(page, ['report.pdf']);
    await ready(page, url);
    await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state === 'ready', fileId);
    assert.equal((await hook(page, 'view', fileId)).pages, 2);
  } finally {
    await app.close();
  }
});

test('a file opened with a handle whose bytes never landed is read again through the handle after a reload', async () => {
  const app = await openApp();
  const { page } = app;
  const url = app.url('/?pagora-test');
  const bytes = [...readFileSync(REPORT)];
  try {
    await ready(page, url);
    // The picker gives a real handle: a file of the origin's private file system.
    await page.evaluate(async (content) => {
      const root = await navigator.storage.getDirectory();
      const handle = await root.getFileHandle('report.pdf', { create: true });
      const w = await handle.createWritable();
      await w.write(new Uint8Array(content));
      await w.close();
      window.showOpenFilePicker = async () => [handle];
    }, bytes);
    await holdByteWrites(page);
    await page.evaluate(() => window.__pagoraTest.session.openWithPicker());
    await page.getByTestId('tab').first().waitFor();
    const fileId = await hook(page, 'activeFileId');
    // The byte write is given up after its wait; the handle is stored, and so is the tab.
    assert.deepEqual(await storedTabs(page), []);
    await waitStoredTabs(page, ['report.pdf'], 15000);

    await ready(page, url);
    await page.waitForFunction((id) => ['ready', 'error'].includes(window.__pagoraTest.session.view(id).state), fileId);
    assert.deepEqual(await hook(page, 'view', fileId), { state: 'ready', pages: 2, reason: null, incorrect: null });
    // The bytes read through the handle are stored again.
    await page.waitForFunction((id) => window.__pagoraTest.session.storedSize(id), fileId);
    assert.equal(await hook(page, 'storedSize', fileId), bytes.length);
  } finally {
    await app.close();
  }
});
