// What the application loads and keeps: the home screen starts without the PDF engines (their
// files are fetched when the first document opens), a closed tab lets go of its document view, the
// rendering library's document and its session bytes, and a view's caches give back what they hold.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { corpusFile, openApp } from '../lib/browser.mjs';

const SESSION_FIXTURES = new URL('../fixtures/session/', import.meta.url).pathname;
const PAPER = corpusFile('tracemonkey.pdf');
const PDFJS_VERSION = JSON.parse(readFileSync(new URL('../../node_modules/pdfjs-dist/package.json', import.meta.url), 'utf8')).version;

/**
 * The PDF engines' files among the responses: the pdf.js library and worker (they carry the
 * library's version string), its resources, and PDFium's script (its Emscripten run-time) and
 * WebAssembly; and the signing code with its cryptography library (node-forge's PEM message).
 */
async function engineFiles(responses) {
  const found = [];
  for (const response of responses) {
    const url = response.url();
    if (/\.wasm$|\/pdfjs\//.test(url)) {
      found.push(url);
      continue;
    }
    if (!/\.m?js$/.test(url)) continue;
    const body = await response.text().catch(() => '');
    if (body.includes(`"${PDFJS_VERSION}"`) || body.includes('emscripten_resize_heap')) found.push(url);
    if (body.includes('Invalid PEM formatted message')) found.push(`signing: ${url}`);
  }
  return found;
}

test('the home screen loads no PDF engine nor the signing library; opening a document loads the engines', async () => {
  const app = await openApp();
  try {
    const responses = [];
    app.page.on('response', (r) => responses.push(r));
    await app.page.goto(app.url('/'));
    await app.page.getByTestId('home').waitFor();
    // Whatever the start-up still fetches after the first frame.
    await app.page.waitForLoadState('networkidle');
    assert.deepEqual(await engineFiles(responses), []);
    // The same detection finds them once a document is shown.
    await app.page.setInputFiles('#pagora-file-input', join(SESSION_FIXTURES, 'report.pdf'));
    await app.page.locator('.pv-page[data-page-number="1"] canvas').waitFor({ timeout: 30000 });
    const loaded = await engineFiles(responses);
    assert.ok(loaded.some((u) => /pdf\.worker/.test(u)), `pdf.js worker among ${loaded.join(', ')}`);
  } finally {
    await app.close();
  }
});

test('a document with text on its first pages is answered "not scanned" without the processing worker and its engine', async () => {
  const app = await openApp();
  const { page } = app;
  try {
    const requests = [];
    page.on('request', (r) => requests.push(r.url()));
    await page.goto(app.url('/?pagora-test'));
    await page.waitForFunction(() => window.__pagoraTest?.ready === true);
    await page.evaluate(() => window.__pagoraTest.session.useSessionBytes());
    await page.setInputFiles('#pagora-file-input', PAPER);
    const fileId = await page.evaluate(() => window.__pagoraTest.session.activeFileId());
    await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state === 'ready', fileId);
    assert.equal(await page.evaluate((id) => window.__pagoraTest.ocr.scanVerdict(id), fileId), false);
    assert.deepEqual(requests.filter((u) => /jobsWorker|pdfium[^/]*\.wasm$/.test(u)), []);
  } finally {
    await app.close();
  }
});

test('a closed tab releases its view, the library document and its session; caches are bounded and released', async () => {
  const app = await openApp();
  const { page } = app;
  try {
    await page.goto(app.url('/?pagora-test'));
    await page.waitForFunction(() => window.__pagoraTest?.ready === true);
    await page.evaluate(() => window.__pagoraTest.session.useSessionBytes());
    const memory = (fn, ...args) => page.evaluate(([fn, args]) => window.__pagoraTest.memory[fn](...args), [fn, args]);
    const session = (fn, ...args) => page.evaluate(([fn, args]) => window.__pagoraTest.session[fn](...args), [fn, args]);

    await page.setInputFiles('#pagora-file-input', PAPER);
    const fileId = await session('activeFileId');
    await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state === 'ready', fileId);
    assert.equal(await memory('watch', fileId), true);

    // Text and thumbnails of every page are kept; releasing a document nobody looks at empties them.
    const filled = await memory('fill', fileId, 14);
    assert.equal(filled.texts, 14);
    assert.equal(filled.thumbs >= 14, true);
    assert.ok(filled.textBytes > 0 && filled.thumbBytes > 0);
    // Pages are drawn in the library's drawing worker once it is up; a release lets it go too.
    await page.waitForFunction((id) => window.__pagoraTest.memory.drawsOffThread(id) === true, fileId);
    const released = await memory('release', fileId);
    assert.deepEqual({ ...released, pages: 0 }, { pages: 0, texts: 0, textBytes: 0, thumbs: 0, thumbBytes: 0 });
    assert.equal(await memory('drawsOffThread', fileId), false);
    // It still draws after the release, on the interface thread.
    await page.waitForFunction(() => {
      const c = document.querySelector('.pv-page[data-page-number="1"] canvas');
      return c && c.width > 0;
    });
    const redrawn = await page.evaluate((id) => window.__pagoraTest.view.render(id, 1, { scale: 0.5 }), fileId);
    assert.ok(redrawn.drawn && redrawn.ink > 100, JSON.stringify(redrawn));

    await page.getByTestId('tab').locator('.ws-tab-close').click();
    await page.getByTestId('home').waitFor();
    // The clean-up runs shortly after the set of open files changes.
    await page.waitForFunction(() => window.__pagoraTest.memory.entries().length === 0, null, { timeout: 10000 });
    const after = await memory('watched');
    assert.deepEqual(after, {
      destroyed: true,
      libraryDestroyed: true,
      caches: { pages: 0, texts: 0, textBytes: 0, thumbs: 0, thumbBytes: 0 },
    });
    assert.deepEqual(await session('fileIds'), []);
    assert.equal(await session('has', fileId), false);
  } finally {
    await app.close();
  }
});
