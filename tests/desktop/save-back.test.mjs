// Saving back to disk in the desktop program: a document opened through the file picker is written
// to its file ("Saved"); after a restart the stored handle asks for permission again; Save a Copy
// writes a new file; a read-only file falls back to the library.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, readFileSync, rmSync, chmodSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { PDFDocument } from 'pdf-lib';
import { removeLater, startDesktop } from './webdriver.mjs';

const LIBRARY = 'Saved in pagora. Use Share \u203a Save a Copy to export the file.';
let dir;
let home;
let docPath;

async function pageCount(path) {
  return (await PDFDocument.load(readFileSync(path))).getPageCount();
}

function qpdfCheck(path) {
  execFileSync('qpdf', ['--check', path], { stdio: 'pipe' });
}

async function toastAfter(session, action) {
  // Toasts last a few seconds: wait until the previous one is gone so the next is this action's.
  await session.waitFor(() => session.execute(`return !document.querySelector('[data-testid=toast]')`), { what: 'no toast' });
  await action();
  return session.toast();
}

async function activeFileId(session) {
  return session.waitFor(() => session.execute('return window.__pagoraTest.session.activeFileId()'), { what: 'an active document' });
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'pagora-save-'));
  home = mkdtempSync(join(tmpdir(), 'pagora-save-home-'));
  docPath = join(dir, 'Doc.pdf');
  const doc = await PDFDocument.create();
  doc.addPage([300, 300]);
  writeFileSync(docPath, await doc.save());
});

after(async () => {
  await removeLater(dir);
  await removeLater(home);
});

test('a document opened through the picker saves back to its file, and Save a Copy writes a new one', async () => {
  const copyPath = join(dir, 'Doc copy.pdf');
  const app = await startDesktop({ home, env: { PAGORA_TEST_PICKER: JSON.stringify([docPath, copyPath]) } });
  try {
    const s = app.session;
    await s.open('pagora://localhost/?pagora-test');
    await s.pressMod('o');
    await s.waitFor(() => s.execute(`return document.body.innerText.includes('Doc.pdf')`), { what: 'the opened document' });
    const fileId = await activeFileId(s);
    assert.equal(await s.addPage(fileId), true);
    assert.equal(await toastAfter(s, () => s.pressMod('s')), 'Saved');
    assert.equal(await pageCount(docPath), 2);
    qpdfCheck(docPath);

    await toastAfter(s, () => s.pressMod('s', { shift: true }));
    assert.ok(existsSync(copyPath), 'the copy was written');
    assert.equal(await pageCount(copyPath), 2);
    qpdfCheck(copyPath);
  } finally {
    await app.close();
  }
});

test('after a restart saving asks for permission again; a read-only file falls back to the library', async () => {
  const app = await startDesktop({ home });
  try {
    const s = app.session;
    await s.open('pagora://localhost/?pagora-test');
    const fileId = await activeFileId(s);
    await s.waitFor(() => s.execute(`return window.__pagoraTest.session.ensure(arguments[0])`, fileId), { what: 'the session' });
    assert.equal(await s.addPage(fileId), true);
    // The stored grant is "prompt" after the restart; the prompt is answered yes under automation.
    assert.equal(await toastAfter(s, () => s.pressMod('s')), 'Saved');
    assert.equal(await pageCount(docPath), 3);
    qpdfCheck(docPath);

    chmodSync(docPath, 0o444);
    const before = readFileSync(docPath);
    assert.equal(await s.addPage(fileId), true);
    assert.equal(await toastAfter(s, () => s.pressMod('s')), LIBRARY);
    assert.deepEqual(readFileSync(docPath), before);
  } finally {
    chmodSync(docPath, 0o644);
    await app.close();
  }
});
