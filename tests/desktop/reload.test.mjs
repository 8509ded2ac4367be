// The page of a window loaded again under the user (the host reloads it when its web process ends:
// a crash, or the engine's memory limit), so the launched document goes back to "Opening
// document…". It must come back as it was, even when its bytes never reached storage (the desktop
// engine can leave that write pending): the tab reads the file again through its handle.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { keepShot, removeLater, startDesktop } from './webdriver.mjs';

const REPORT = new URL('../fixtures/session/report.pdf', import.meta.url);
let dir;

after(async () => {
  if (dir) await removeLater(dir);
});

const pageDrawn = (s) =>
  s.waitFor(() => s.execute(`const c = document.querySelector('.pv-page[data-page-number="1"] canvas'); return c && c.width ? true : null`), {
    what: 'page 1 drawn',
    timeout: 60000,
  });

/** Runs `body` (a promise-returning function's text) on the window's IndexedDB "files" store. */
const filesStore = (s, body) =>
  s.executeAsync(
    `const done = arguments[arguments.length - 1];
     const open = indexedDB.open('pagora');
     open.onerror = () => done('open failed');
     open.onsuccess = () => {
       const db = open.result;
       const tx = db.transaction('files', 'readwrite');
       const store = tx.objectStore('files');
       let result;
       (${body})(store, (r) => (result = r));
       tx.oncomplete = () => { db.close(); done(result === undefined ? null : result); };
       tx.onabort = () => done('aborted');
     };`,
  );

test('a launched document whose bytes never landed comes back when the page is loaded again', async () => {
  dir = mkdtempSync(join(tmpdir(), 'pagora-desktop-reload-'));
  writeFileSync(join(dir, 'Report.pdf'), readFileSync(REPORT));
  const app = await startDesktop({ cwd: dir, args: ['Report.pdf'] });
  const s = app.session;
  try {
    await pageDrawn(s);
    await s.execute('window.__reloadMark = true');
    // The tab is stored with the session once the bytes are written; then they are taken away, as
    // if that write had never finished.
    await s.waitFor(() => s.execute(`return (JSON.parse(localStorage.getItem('pagora.prefs') || '{}').state?.tabs || []).length === 1 || null`), {
      what: 'the tab in the stored session',
    });
    await filesStore(s, '(store) => store.clear()');
    assert.equal(await filesStore(s, '(store, set) => { store.count().onsuccess = (e) => set(e.target.result); }'), 0);

    // What the host does when the web process ends: the page is loaded again, and everything in
    // the page's memory is gone.
    await s.execute('location.reload()');
    await s.waitFor(() => s.execute(`return document.readyState === 'complete' && !window.__reloadMark || null`), { what: 'the page loaded again' });
    // The host loaded the page again: the same tab, the document drawn, its bytes stored again.
    await pageDrawn(s);
    const tabs = await s.execute(`return [...document.querySelectorAll('[data-testid=tab] .ws-tab-title')].map((t) => t.textContent)`);
    assert.deepEqual(tabs, ['Report.pdf']);
    assert.equal(await s.execute(`return document.body.innerText.includes('This file is no longer available')`), false);
    assert.equal(await s.execute(`return document.querySelector('[data-testid=page-count]').textContent`), 'of 2');
    await s.waitFor(() => filesStore(s, '(store, set) => { store.count().onsuccess = (e) => set(e.target.result || null); }'), {
      what: 'the bytes stored again',
    });
  } finally {
    await keepShot(s, 'reload');
    await app.close();
  }
});
