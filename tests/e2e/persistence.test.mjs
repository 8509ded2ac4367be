import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PDFDocument } from 'pdf-lib';
import { openApp } from '../lib/browser.mjs';

// Everything goes through the page's real local storage and IndexedDB, and survives a real reload.

async function ready(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => window.__pagoraTest?.ready === true);
}

const call = (page, name, ...args) =>
  page.evaluate(([n, a]) => window.__pagoraTest.storage[n](...a), [name, args]);

async function pdfBytes(pages) {
  const doc = await PDFDocument.create();
  for (let i = 0; i < pages; i++) doc.addPage([200, 200]);
  return [...(await doc.save())];
}

async function poll(fn, ms = 6000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v || Date.now() > end) return v;
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('the workspace, document bytes, drafts, handles and small settings survive a reload', async () => {
  const app = await openApp();
  const url = app.url('/?pagora-test');
  // Real documents, in case the workspace opens the restored tabs.
  const [a, b, draft, written] = await Promise.all([pdfBytes(3), pdfBytes(2), pdfBytes(4), pdfBytes(1)]);
  try {
    await ready(app.page, url);
    await call(app.page, 'setPref', 'theme', 'dark');
    await call(app.page, 'setPref', 'accent', 'green');
    await call(app.page, 'setToolStyle', 'highlight', { color: '#30D158' });
    await call(app.page, 'addRecent', { id: 'a.pdf:3:1', name: 'a.pdf', size: 3 });
    await call(app.page, 'addRecent', { id: 'b.pdf:3:2', name: 'تقرير.pdf', size: 3 });
    await call(app.page, 'toggleStar', 'a.pdf:3:1');
    await call(
      app.page,
      'setTabs',
      [
        { id: 't1', title: 'a.pdf', fileId: 'a.pdf:3:1', groupId: 'g1', page: 2 },
        { id: 't2', title: 'تقرير.pdf', fileId: 'b.pdf:3:2', mode: 'comment' },
      ],
      [{ id: 'g1', name: 'Work', color: 'purple', collapsed: false }],
      't2',
    );
    await call(app.page, 'putFileBytes', 'a.pdf:3:1', 'a.pdf', a);
    await call(app.page, 'putFileBytes', 'b.pdf:3:2', 'تقرير.pdf', b);
    await call(app.page, 'scheduleDraft', 'b.pdf:3:2', draft, [{ id: 'an_1', page: 1, kind: 'highlight' }]);
    await call(app.page, 'putOpfsHandle', 'a.pdf:3:1', 'a.pdf');
    await call(app.page, 'writeTool', 'outputSubfolder', true);
    await call(app.page, 'writeLocale', 'ar');
    // The draft lands 1.2 s after the change.
    assert.ok(await poll(() => call(app.page, 'readDraft', 'b.pdf:3:2')), 'draft written');

    await ready(app.page, url);
    const prefs = await call(app.page, 'prefs');
    assert.equal(prefs.theme, 'dark');
    assert.equal(prefs.accent, 'green');
    assert.deepEqual(prefs.toolStyles, { highlight: { color: '#30D158' } });
    assert.deepEqual(prefs.tabs.map((t) => [t.id, t.groupId, t.page, t.mode, t.zoom]), [
      ['t1', 'g1', 2, 'read', 1],
      ['t2', null, 1, 'comment', 1],
    ]);
    assert.deepEqual(prefs.groups.map((g) => g.name), ['Work']);
    assert.equal(prefs.activeId, 't2');
    assert.deepEqual(prefs.recents.map((r) => [r.name, r.starred]), [['تقرير.pdf', false], ['a.pdf', true]]);
    // The pre-paint script read the same keys before the application ran.
    assert.deepEqual(
      await app.page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.dataset.accent]),
      ['dark', 'green'],
    );
    assert.equal(await app.page.evaluate(() => document.documentElement.dir), 'rtl');
    assert.deepEqual(await call(app.page, 'getFileBytes', 'a.pdf:3:1'), a);
    assert.deepEqual(await call(app.page, 'readDraft', 'b.pdf:3:2'), {
      bytes: draft,
      annots: [{ id: 'an_1', page: 1, kind: 'highlight' }],
      imported: true,
    });
    assert.deepEqual(await call(app.page, 'writeThroughStoredHandle', 'a.pdf:3:1', written), { ok: true, content: written });
    assert.equal(await call(app.page, 'readTool', 'outputSubfolder'), true);
    assert.deepEqual(await call(app.page, 'readTool', 'ocrLanguages'), ['ara', 'eng']);
    assert.equal(await call(app.page, 'readLocale'), 'ar');

    // Closing the tab of a and dropping it from recents removes its bytes and handle about 2 s later;
    // b stays while its tab is open even without a recent entry.
    await call(app.page, 'installCleanup');
    await call(app.page, 'setTabs', [{ id: 't2', title: 'تقرير.pdf', fileId: 'b.pdf:3:2' }], [], 't2');
    await call(app.page, 'removeRecent', 'a.pdf:3:1');
    await call(app.page, 'removeRecent', 'b.pdf:3:2');
    // The stores are cleaned one after the other: wait for the last of them.
    const keys = async () => ({
      files: await call(app.page, 'keys', 'files'),
      handles: await call(app.page, 'keys', 'handles'),
      drafts: await call(app.page, 'keys', 'drafts'),
    });
    const cleaned = await poll(async () => {
      const now = await keys();
      return now.files.length === 1 && now.handles.length === 0 ? now : null;
    });
    assert.deepEqual(cleaned, { files: ['b.pdf:3:2'], handles: [], drafts: ['b.pdf:3:2'] });

    await ready(app.page, url);
    assert.equal(await call(app.page, 'getFileBytes', 'a.pdf:3:1'), null);
    assert.deepEqual(await call(app.page, 'getFileBytes', 'b.pdf:3:2'), b);
  } finally {
    await app.close();
  }
});
