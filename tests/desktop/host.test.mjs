import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { keepShot, removeLater, startDesktop } from './webdriver.mjs';

let dir;
let app;
let pdfSize;

async function makePdf() {
  const doc = await PDFDocument.create();
  const page = doc.addPage([300, 200]);
  page.drawText('Quarterly report', { x: 20, y: 150, size: 18, font: await doc.embedFont(StandardFonts.Helvetica) });
  return doc.save();
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'pagora-desktop-'));
  writeFileSync(join(dir, 'notes.txt'), 'not a pdf');
  const pdf = await makePdf();
  pdfSize = pdf.length;
  writeFileSync(join(dir, 'Report.PDF'), pdf);
  app = await startDesktop({ cwd: dir, args: ['notes.txt', 'Report.PDF'] });
});

after(async () => {
  if (app) {
    await keepShot(app.session, 'host');
    await app.close();
  }
  await removeLater(dir);
});

test('the launch file named on the command line reaches the page once', async () => {
  const s = app.session;
  // The application opens the launch file by itself; its name shows in the page.
  await s.waitFor(() => s.execute('return document.body && document.body.innerText.includes("Report.PDF")'), {
    what: 'the launch file name in the page',
  });
  const sizeShown = await s.execute(`
    const el = document.querySelector('[data-testid=launch-size]');
    return el ? el.textContent : document.body.innerText;`);
  const kb = (pdfSize / 1024).toFixed(1);
  assert.ok(
    sizeShown.includes(String(pdfSize)) || sizeShown.includes(`${kb} KB`) || sizeShown.includes(`${Math.round(pdfSize / 1024)} KB`),
    `page shows the size ${pdfSize}: ${sizeShown.slice(0, 300)}`,
  );
  // Handed over once: the next take fails and the name is gone.
  assert.deepEqual(await s.invoke('take_launch_file'), { ok: false, name: 'Error', message: 'no launch file' });
  assert.deepEqual(await s.invoke('launch_file_name'), { ok: true, value: null });
  assert.equal(await s.execute('return window.__PAGORA_HOST__.label'), 'main');
});

test('HTML pages carry the policy with the page and host script hashes', async () => {
  const s = app.session;
  const csp = await s.executeAsync(`const done = arguments[0];
    fetch('/index.html').then((r) => done(r.headers.get('Content-Security-Policy')), (e) => done(String(e)));`);
  const meta = JSON.parse(readFileSync(new URL('../../web/dist-meta/policy.json', import.meta.url), 'utf8'));
  const scriptSrc = csp.split('; ').find((d) => d.startsWith('script-src '));
  assert.ok(scriptSrc.startsWith("script-src 'self' 'wasm-unsafe-eval'"), csp);
  for (const h of meta.pageHashes['/index.html']) assert.ok(scriptSrc.includes(h), `page hash ${h}`);
  // Plus one hash per injected script (channel, events, link rule).
  const hashes = scriptSrc.split(' ').filter((x) => x.startsWith("'sha256-"));
  assert.equal(hashes.length, meta.pageHashes['/index.html'].length + 3);
  assert.match(csp, /connect-src 'self' pagora-ipc:\/\/localhost/);
  // The inline pre-paint script ran under that policy.
  assert.ok(['light', 'dark'].includes(await s.execute('return document.documentElement.dataset.theme')));
});

test('connections to unlisted origins are blocked, and the channel needs its token', async () => {
  const s = app.session;
  const result = await s.executeAsync(`const done = arguments[0];
    const seen = [];
    document.addEventListener('securitypolicyviolation', (e) => seen.push(e.violatedDirective + ' ' + e.blockedURI));
    fetch('https://unlisted.example.org/data').then(
      () => done({ fetched: true, seen }),
      () => setTimeout(() => done({ fetched: false, seen }), 100));`);
  assert.equal(result.fetched, false);
  assert.ok(result.seen.some((v) => v.startsWith('connect-src') && v.includes('unlisted.example.org')), result.seen.join());

  const forged = await s.executeAsync(`const done = arguments[0];
    fetch('pagora-ipc://localhost/launch_file_name', { method: 'POST', body: JSON.stringify({ token: 'guess', args: {} }) })
      .then(async (r) => done({ status: r.status, text: await r.text() }), (e) => done({ error: String(e) }));`);
  assert.equal(forged.status, 500);
  assert.equal(forged.text, 'request refused');
});

test('the link rule hands web links to the system opener and nothing else', async () => {
  const s = app.session;
  await s.execute(`
    for (const [id, href, target] of [
      ['t-https', 'https://example.com/guide', '_blank'],
      ['t-js', 'javascript:void(0)', '_blank'],
      ['t-file', 'file:///etc/hostname', '_blank'],
      ['t-mail', 'mailto:team@example.com', '_blank'],
    ]) {
      const a = document.createElement('a');
      a.id = id; a.href = href; a.target = target; a.textContent = id;
      a.style.cssText = 'display:block;position:relative;z-index:99999;padding:4px;background:#fff';
      document.body.prepend(a);
    }`);
  for (const id of ['t-https', 't-js', 't-file', 't-mail']) await s.click(await s.find(`#${id}`));
  const calls = await s.waitFor(async () => {
    const r = await s.invoke('automation.openerCalls');
    return r.value.length >= 2 ? r.value : null;
  }, { what: 'opener calls' });
  assert.deepEqual(calls, ['https://example.com/guide', 'mailto:team@example.com']);
  // The opener refuses other schemes even when asked directly.
  const direct = await s.invoke('opener.openUrl', { url: 'file:///etc/passwd' });
  assert.equal(direct.ok, false);
  assert.equal(direct.name, 'NotAllowedError');
});

test('main windows may create further windows; unknown services are refused', async () => {
  const s = app.session;
  const created = await s.invoke('webview.create', { url: '/' });
  assert.equal(created.ok, true);
  assert.match(created.value, /^main-\d+$/);
  const list = await s.invoke('webview.list');
  assert.deepEqual(list.value, ['main', created.value]);
  const outside = await s.invoke('webview.create', { url: 'https://example.com/' });
  assert.equal(outside.ok, false);
  const unknown = await s.invoke('shell.execute', { cmd: 'ls' });
  assert.equal(unknown.ok, false);
  assert.equal(unknown.name, 'NotSupportedError');
});
