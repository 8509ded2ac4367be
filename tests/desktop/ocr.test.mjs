// OCR in the desktop program: the engine worker, its WebAssembly core and the English model come
// from the program's own assets in WebKit; a scanned page opened from the command line gets the
// banner, is recognised as a searchable image, and the page view then holds its words.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { keepShot, startDesktop } from './webdriver.mjs';
import { ENGLISH_SOURCE, renderGrey, scanned, scanPdf } from '../fixtures/ocr/make.mjs';

let app;
const dir = mkdtempSync(join(tmpdir(), 'pagora-desktop-ocr-'));

after(async () => {
  await app?.close().catch(() => undefined);
  rmSync(dir, { recursive: true, force: true });
});

const textLayer = (s) => s.execute(`return document.querySelector('.pv-page[data-page-number="1"] .pv-text')?.textContent ?? ''`);

test('a scan opened from the command line is recognised from the banner and its words reach the page view', async () => {
  writeFileSync(join(dir, 'Scan.pdf'), await scanPdf([scanned(renderGrey(ENGLISH_SOURCE(), 1, 150))]));
  app = await startDesktop({ cwd: dir, args: ['Scan.pdf'] });
  const s = app.session;
  const banner = await s.waitFor(() => s.find('[data-testid=ocr-banner] .ws-btn-primary').catch(() => null), { what: 'the scanned banner', timeout: 60000 });
  assert.equal((await textLayer(s)).trim(), '');
  await s.click(banner);
  const run = await s.waitFor(() => s.find('[data-testid=ocr-run]').catch(() => null), { what: 'the OCR dialog' });
  await s.click(run);
  const toast = await s.waitFor(
    () => s.execute(`const t = document.querySelector('[data-testid=toast]')?.textContent ?? ''; const e = document.querySelector('[data-testid=job-error]')?.textContent; return e ? 'error: ' + e : /Recognized/.test(t) && t`),
    { what: 'the result', timeout: 300000, interval: 500 },
  );
  await keepShot(s, 'ocr-done');
  assert.equal(toast, 'Recognized text on 1 page(s).');
  await s.waitFor(async () => /Technology Acceptance Model/.test(await textLayer(s)), { what: 'the recognised words on the page', timeout: 60000 });
});
