// OCR in the real build: scans made from real text pages (rendered by poppler, turned by 1°, with
// grain and specks) are recognised from the dialog in English and in Arabic in each output, with
// the engine and the models served from the application's own origin. Poppler reads the words of
// the result back; the searchable page still draws as the scan did; search finds an Arabic word;
// the engine worker is kept while the languages stay the same; a cancelled run and an encrypted
// file leave the document as it was.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hookedSuite, openDocument } from '../lib/browser.mjs';
import { ARABIC_PAGES, ENGLISH_SOURCE, arabicSourcePdf, characterErrorRate, pdfText, renderGrey, scanned, scanPdf, turned, writeTemp } from '../fixtures/ocr/make.mjs';

// Character error rates measured on these pages (text as poppler reads it back against the source
// text): English 0.005, Arabic 0.017, the same in each output; Debian's tesseract program with the
// same model gets 0.011 on the Arabic page. The bounds leave room for another machine's noise but
// fail when a line goes missing, words come out reversed or a face draws the wrong characters.
const ENGLISH_CER = 0.03;
const ARABIC_CER = 0.05;

// Nothing of the engine or its models may come from elsewhere.
const foreign = [];
const suite = hookedSuite('ocr', {
  recordToasts: true,
  beforeLoad: ({ page: p, server }) =>
    p.route(
      (url) => !url.href.startsWith(server.url),
      (route) => {
        foreign.push(route.request().url());
        return route.abort();
      },
    ),
});
const { work } = suite;
let page;
let english;
let englishText;
let englishImage;
let arabic;
const arabicText = ARABIC_PAGES[0].join(' ');
let serial = 0;

before(async () => {
  // 200 dpi scans: the dialog's "Automatic" draws them again at 300 dpi for the engine.
  englishImage = scanned(renderGrey(ENGLISH_SOURCE(), 1, 200));
  english = Buffer.from(await scanPdf([englishImage]));
  englishText = pdfText(ENGLISH_SOURCE(), 1);
  const arabicSource = writeTemp(work, 'arabic-source.pdf', await arabicSourcePdf([ARABIC_PAGES[0]]));
  arabic = Buffer.from(await scanPdf([scanned(renderGrey(arabicSource, 1, 200), { seed: 9 })]));
  ({ page } = await suite.open());
});

const hook = (area, fn, ...args) => page.evaluate(([a, name, rest]) => window.__pagoraTest[a][name](...rest), [area, fn, args]);
const dialog = () => page.getByTestId('ocr-dialog');
const sessionBytes = async (fileId) => Buffer.from(await hook('organize', 'bytes', fileId), 'base64');

function fileOf(bytes) {
  const path = join(work, `out-${++serial}.pdf`);
  writeFileSync(path, bytes);
  return path;
}

const textOf = (bytes) => execFileSync('pdftotext', [fileOf(bytes), '-'], { encoding: 'utf8' });

/** Page 1 drawn by poppler as a grey image at 50 dpi. */
function pixels(bytes) {
  const out = join(work, `px-${++serial}`);
  execFileSync('pdftoppm', ['-gray', '-r', '50', '-singlefile', fileOf(bytes), out]);
  return readFileSync(`${out}.pgm`);
}

const open = (bytes, name = `scan-${++serial}.pdf`) => openDocument(page, bytes, name);

async function openOcr() {
  await page.getByTestId('tools-menu').click();
  await page.getByRole('menuitem', { name: 'OCR…' }).click();
  await dialog().waitFor();
}

/** Sets the chosen languages to exactly these codes. */
async function chooseLanguages(codes) {
  for (const chip of await page.locator('[data-testid=ocr-language]').all()) {
    const code = await chip.getAttribute('data-code');
    const on = (await chip.getAttribute('aria-pressed')) === 'true';
    if (on !== codes.includes(code)) await chip.click();
  }
}

const toastShown = (text) => page.waitForFunction((t) => window.__toasts.includes(t), text, { timeout: 300000 });

/** Runs OCR from the open dialog and waits for the result; returns the document's new bytes. */
async function recognise(fileId, mode, languages, toast = 'Recognized text on 1 page(s).') {
  await page.locator(`[data-testid=ocr-mode][data-mode=${mode}]`).click();
  await chooseLanguages(languages);
  await page.evaluate(() => (window.__toasts = []));
  await page.getByTestId('ocr-run').click();
  await toastShown(toast);
  await dialog().waitFor({ state: 'hidden' });
  return sessionBytes(fileId);
}

test('an English scan: the banner suggests OCR, Searchable Image keeps its look and makes it searchable; the visible outputs read the same', async (t) => {
  const tab = await open(english);
  const banner = page.getByTestId('ocr-banner');
  await banner.waitFor({ timeout: 60000 });
  assert.equal(await banner.locator('.ocr-banner-text').textContent(), 'This document looks scanned. Recognize its text to search and copy it.');
  await banner.getByRole('button', { name: 'Recognize Text' }).click();
  await dialog().waitFor();
  // English interface without a stored list: English alone.
  assert.deepEqual(await page.locator('[data-testid=ocr-language][aria-pressed=true]').evaluateAll((els) => els.map((e) => e.dataset.code)), ['eng']);

  const searchable = await recognise(tab.fileId, 'searchable', ['eng']);
  const cer = characterErrorRate(textOf(searchable), englishText);
  t.diagnostic(`English searchable CER ${cer.toFixed(4)}`);
  assert.ok(cer < ENGLISH_CER, `searchable CER ${cer}`);
  assert.ok(pixels(searchable).equals(pixels(english)), 'the searchable page draws as the scan did');
  execFileSync('qpdf', ['--check', fileOf(searchable)]);
  // A completed run dismisses the banner; the change is one undo step.
  assert.equal(await banner.count(), 0);
  assert.equal(await hook('session', 'pastLength', tab.fileId), 1);
  assert.equal(await hook('ocr', 'engineKey'), 'eng');
  const hits = await hook('search', 'run', tab.fileId, 'Technology Acceptance Model', {});
  assert.ok(hits.length >= 3, `${hits.length} hits`);

  for (const mode of ['textOverImage', 'editable']) {
    await hook('session', 'undo', tab.fileId);
    await openOcr();
    const out = await recognise(tab.fileId, mode, ['eng']);
    const modeCer = characterErrorRate(textOf(out), englishText);
    t.diagnostic(`English ${mode} CER ${modeCer.toFixed(4)}`);
    assert.ok(modeCer < ENGLISH_CER, `${mode} CER ${modeCer}`);
    assert.ok(!pixels(out).equals(pixels(english)), `${mode} draws the text`);
  }
  // One engine served the three runs.
  assert.equal(await hook('ocr', 'enginesMade'), 1);
  assert.deepEqual(foreign, []);
});

test('an Arabic scan in each output: lines right to left, words in reading order, search finds an Arabic word', async (t) => {
  const tab = await open(arabic);
  const made = await hook('ocr', 'enginesMade');
  for (const [k, mode] of ['searchable', 'textOverImage', 'editable'].entries()) {
    if (k > 0) await hook('session', 'undo', tab.fileId);
    await openOcr();
    const out = await recognise(tab.fileId, mode, ['eng', 'ara']);
    const text = textOf(out);
    const cer = characterErrorRate(text, arabicText);
    t.diagnostic(`Arabic ${mode} CER ${cer.toFixed(4)}`);
    assert.ok(cer < ARABIC_CER, `${mode} CER ${cer}: ${text.slice(0, 200)}`);
    assert.match(text, /تعد القراءة من أهم الوسائل/);
    if (mode !== 'searchable') assert.match(execFileSync('pdffonts', [fileOf(out)], { encoding: 'utf8' }), /Arabic/);
    const hits = await hook('search', 'run', tab.fileId, 'المكتبات', {});
    assert.equal(hits.length, 1, `${mode}: ${JSON.stringify(hits)}`);
  }
  // English and Arabic replaced the English engine once; the same pair reused it.
  assert.equal(await hook('ocr', 'engineKey'), 'ara+eng');
  assert.equal(await hook('ocr', 'enginesMade'), made + 1);
  assert.deepEqual(foreign, []);
});

test('a scan fed in sideways is read along its lines; one upside down is reported and left without text', async (t) => {
  const tab = await open(Buffer.from(await scanPdf([turned(englishImage, 90), turned(englishImage, 180)])));
  await openOcr();
  const out = await recognise(
    tab.fileId,
    'searchable',
    ['eng'],
    'Recognized text on 1 page(s). Could not read page(s) 2: they may be upside down or too faint. Turn them upright and run OCR again.',
  );
  const path = fileOf(out);
  const cer = characterErrorRate(pdfText(path, 1), englishText);
  t.diagnostic(`sideways CER ${cer.toFixed(4)}`);
  assert.ok(cer < ENGLISH_CER, `sideways CER ${cer}`);
  assert.equal(pdfText(path, 2).trim(), '');
});

test('other languages: a model that cannot be downloaded is named and nothing runs; one downloaded is kept', async () => {
  const tab = await open(english);
  const made = await hook('ocr', 'enginesMade');
  await openOcr();
  // Offline (every address outside the program is refused): the dialog says so for the language.
  await chooseLanguages(['eng', 'deu']);
  const warning = page.locator('[data-testid=ocr-language-failed][data-code=deu]');
  await warning.waitFor({ timeout: 30000 });
  assert.equal(await warning.textContent(), 'The Deutsch language data could not be downloaded. Connect to the internet and try again.');
  await page.getByTestId('ocr-run').click();
  await page.getByTestId('job-error').waitFor({ timeout: 30000 });
  assert.match(await page.getByTestId('job-error').textContent(), /The Deutsch language data could not be downloaded\./);
  assert.equal(await hook('ocr', 'enginesMade'), made);
  assert.equal(await hook('session', 'pastLength', tab.fileId), 0);

  // Reachable: the model comes from the configured address once and stays on this machine.
  const requested = [];
  await page.route(/\/@tesseract\.js-data\/fra\/4\.0\.0_best_int\/fra\.traineddata\.gz$/, (route) => {
    requested.push(route.request().url());
    return route.fulfill({ body: readFileSync(join(import.meta.dirname, '../../node_modules/@tesseract.js-data/eng/4.0.0_best_int/eng.traineddata.gz')) });
  });
  await chooseLanguages(['eng', 'fra']);
  await page.locator('[data-testid=ocr-language][data-code=fra][data-model=ready]').waitFor({ timeout: 30000 });
  assert.equal(await hook('ocr', 'hasModel', 'fra'), true);
  assert.equal(requested.length, 1);
  await dialog().getByRole('button', { name: 'Cancel', exact: true }).last().click();
  await openOcr();
  // The dialog looks the kept model up as it opens: ready without a second download.
  await page.locator('[data-testid=ocr-language][data-code=fra][data-model=ready]').waitFor({ timeout: 10000 });
  assert.equal(requested.length, 1);
  await hook('ocr', 'forgetModel', 'fra');
  await dialog().getByRole('button', { name: 'Cancel', exact: true }).last().click();
});

test('a cancelled run and an encrypted file leave the document as it was', async () => {
  const tab = await open(english);
  const before_ = await sessionBytes(tab.fileId);
  await openOcr();
  await chooseLanguages(['eng']);
  await page.getByTestId('ocr-run').click();
  const strip = page.getByTestId('job-progress');
  await strip.getByText(/Recognizing page 1…|Preparing languages…/).waitFor({ timeout: 120000 });
  await strip.getByRole('button', { name: 'Cancel' }).click();
  await strip.waitFor({ state: 'hidden' });
  assert.ok((await sessionBytes(tab.fileId)).equals(before_));
  assert.equal(await hook('session', 'pastLength', tab.fileId), 0);
  // The cancel stopped the OCR engine worker.
  assert.equal(await hook('ocr', 'engineKey'), null);
  assert.equal(await page.getByTestId('ocr-run').isDisabled(), false);
  await dialog().getByRole('button', { name: 'Cancel', exact: true }).last().click();

  // Protected against changes: said before any page is read.
  const locked = join(work, 'locked.pdf');
  execFileSync('qpdf', ['--encrypt', '', 'owner', '256', '--modify=none', '--', fileOf(english), locked]);
  const lockedTab = await open(readFileSync(locked));
  const lockedBefore = await sessionBytes(lockedTab.fileId);
  await openOcr();
  await chooseLanguages(['eng']);
  await page.getByTestId('ocr-run').click();
  await page.getByTestId('job-error').waitFor({ timeout: 60000 });
  assert.match(await page.getByTestId('job-error').textContent(), /protected|password/i);
  assert.ok((await sessionBytes(lockedTab.fileId)).equals(lockedBefore));
});
