// File access in the desktop program: pickers answered through the automation-only seam, reads and
// atomic writes through grants, folder confinement, and permission after a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, readFileSync, rmSync, mkdirSync, symlinkSync, chmodSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { PDFDocument } from 'pdf-lib';
import { removeLater, startDesktop } from './webdriver.mjs';

let dir;
let home;

async function pdf(pages) {
  const doc = await PDFDocument.create();
  for (let i = 0; i < pages; i++) doc.addPage([200, 200]);
  return doc.save();
}

function qpdfCheck(path) {
  execFileSync('qpdf', ['--check', path], { stdio: 'pipe' });
}

// Runs `body` (an async function body with `fa` = the file-access module and `args`) in the page.
function run(session, body, args = {}) {
  return session.executeAsync(
    `const [args, done] = arguments;
     const fa = window.__pagoraTest.fileAccess;
     const b64 = (s) => Uint8Array.from(atob(s), (c) => c.charCodeAt(0));
     (async () => { ${body} })().then((value) => done({ ok: true, value }), (e) => done({ ok: false, name: e.name, message: e.message }));`,
    args,
  );
}

before(() => {
  dir = mkdtempSync(join(tmpdir(), 'pagora-files-'));
  home = mkdtempSync(join(tmpdir(), 'pagora-files-home-'));
});

after(async () => {
  await removeLater(dir);
  await removeLater(home);
});

test('picked files are read and written back through their grants; folders stay confined', async () => {
  const docPath = join(dir, 'Doc.pdf');
  writeFileSync(docPath, await pdf(1));
  const originalSize = readFileSync(docPath).length;
  mkdirSync(join(dir, 'folder'));
  mkdirSync(join(dir, 'outside'));
  writeFileSync(join(dir, 'outside', 'secret.txt'), 'secret');
  symlinkSync(join(dir, 'outside', 'secret.txt'), join(dir, 'folder', 'escape.txt'));
  const answers = [docPath, null, join(dir, 'Copy.pdf'), join(dir, 'folder')];
  const app = await startDesktop({ home, env: { PAGORA_TEST_PICKER: JSON.stringify(answers) } });
  try {
    const s = app.session;
    await s.open('pagora://localhost/?pagora-test');
    const changed = Buffer.from(await pdf(2)).toString('base64');

    // Open, read, write back.
    const opened = await run(s, `
      const [h] = await fa.showOpenFilePicker({ multiple: true, types: [{ description: 'PDF', accept: { 'application/pdf': ['.pdf'] } }] });
      const f = await h.getFile();
      localStorage.setItem('stored-handle', JSON.stringify(fa.toStorable(h)));
      const w = await h.createWritable();
      await w.write(b64(args.changed));
      await w.close();
      return { kind: h.kind, name: f.name, size: f.size, type: f.type, perm: await h.queryPermission({ mode: 'readwrite' }) };`,
      { changed });
    assert.deepEqual(opened, { ok: true, value: { kind: 'file', name: 'Doc.pdf', size: originalSize, type: 'application/pdf', perm: 'granted' } });
    assert.equal(readFileSync(docPath).toString('base64'), changed);
    qpdfCheck(docPath);

    // A cancelled picker rejects with AbortError; the next answer is used by the next picker.
    assert.deepEqual(await run(s, `await fa.showSaveFilePicker({ suggestedName: 'x.pdf' });`), {
      ok: false, name: 'AbortError', message: 'The user aborted a request.',
    });
    const saved = await run(s, `
      const h = await fa.showSaveFilePicker({ suggestedName: 'Copy.pdf' });
      const w = await h.createWritable();
      await w.write(b64(args.changed));
      await w.close();
      return h.name;`, { changed });
    assert.deepEqual(saved, { ok: true, value: 'Copy.pdf' });
    qpdfCheck(join(dir, 'Copy.pdf'));

    // A folder: create a subfolder and files in it; names and links leading out are refused.
    const folder = await run(s, `
      const d = await fa.showDirectoryPicker({ mode: 'readwrite', startIn: 'documents' });
      const sub = await d.getDirectoryHandle('Report', { create: true });
      const f = await sub.getFileHandle('page-1.txt', { create: true });
      const w = await f.createWritable();
      await w.write('one');
      await w.close();
      const names = [];
      for await (const e of d.values()) names.push(e.kind + ':' + e.name);
      const refused = {};
      for (const name of ['..', '../outside', 'a/b', 'escape.txt', 'missing.txt']) {
        try { await (await d.getFileHandle(name)).getFile(); refused[name] = 'allowed'; } catch (e) { refused[name] = e.name; }
      }
      return { names: names.sort(), refused };`);
    assert.equal(folder.ok, true, folder.message);
    assert.deepEqual(folder.value.names, ['directory:Report']);
    assert.deepEqual(folder.value.refused, {
      '..': 'TypeError', '../outside': 'TypeError', 'a/b': 'TypeError', 'escape.txt': 'NotAllowedError', 'missing.txt': 'NotFoundError',
    });
    assert.equal(readFileSync(join(dir, 'folder', 'Report', 'page-1.txt'), 'utf8'), 'one');

    // Forged grants and a file made read-only after the pick.
    const forged = await run(s, `await fa.reviveHandle({ grant: 'g0000', kind: 'file', name: 'Doc.pdf' }).getFile();`);
    assert.equal(forged.name, 'NotFoundError');
    chmodSync(docPath, 0o444);
    const before = readFileSync(docPath);
    const readOnly = await run(s, `
      const h = fa.reviveHandle(JSON.parse(localStorage.getItem('stored-handle')));
      const w = await h.createWritable();
      await w.write('broken');
      await w.close();`);
    assert.equal(readOnly.name, 'NoModificationAllowedError');
    assert.match(readOnly.message, /read-only/);
    assert.deepEqual(readFileSync(docPath), before);
    chmodSync(docPath, 0o644);
  } finally {
    await app.close();
  }
});

test('after a restart a stored handle asks for permission again, then writes', async () => {
  const docPath = join(dir, 'Doc.pdf');
  assert.ok(existsSync(docPath), 'runs after the first test');
  const app = await startDesktop({ home });
  try {
    const s = app.session;
    await s.open('pagora://localhost/?pagora-test');
    const third = Buffer.from(await pdf(3)).toString('base64');
    const result = await run(s, `
      const h = fa.reviveHandle(JSON.parse(localStorage.getItem('stored-handle')));
      const before = await h.queryPermission({ mode: 'readwrite' });
      let early;
      try { await h.getFile(); early = 'read'; } catch (e) { early = e.name; }
      const asked = await h.requestPermission({ mode: 'readwrite' });
      const w = await h.createWritable();
      await w.write(b64(args.third));
      await w.close();
      return { before, early, asked, after: await h.queryPermission({ mode: 'readwrite' }) };`, { third });
    assert.deepEqual(result, { ok: true, value: { before: 'prompt', early: 'NotAllowedError', asked: 'granted', after: 'granted' } });
    assert.equal(readFileSync(docPath).toString('base64'), third);
    qpdfCheck(docPath);
  } finally {
    await app.close();
  }
});
