// Convert in the real build: the home tile and the Tools menu open the dialog; Word, page images as a
// ZIP, and PDF/A are converted from the open document and read back by LibreOffice, poppler and
// qpdf; a scanned document offers "Recognize text first" (not for PDF/A) and converts with the
// recognised text; a cancelled conversion saves nothing; the dialog in Arabic.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { unzipSync, strFromU8 } from 'fflate';
import { hookedSuite, openDocument } from '../lib/browser.mjs';
import { REPORT_TABLE } from '../fixtures/convert/make.mjs';
import { inOrderShare, soffice, TEXT_TARGET, wordsOf } from '../fixtures/convert/readback.mjs';

const FIXTURES = join(import.meta.dirname, '../fixtures/convert');
const report = readFileSync(join(FIXTURES, 'report.pdf'));
const scanned = readFileSync(join(FIXTURES, 'scanned.pdf'));
// Outputs fall back to downloads (one file, or a ZIP of several), which the test can read.
const suite = hookedSuite('convert', { downloads: true, folders: true, recordToasts: true });
const { work } = suite;
let page;

before(async () => ({ page } = await suite.open()));

const dialog = () => page.getByTestId('convert-dialog');
const format = (key) => page.locator(`[data-testid=convert-format][data-value=${key}]`);
const toastShown = (pattern) => page.waitForFunction((source) => window.__toasts.some((t) => new RegExp(source).test(t)), pattern.source, { timeout: 120000 });

const open = (bytes, name) => openDocument(page, bytes, name);

async function openConvert() {
  await page.getByTestId('tools-menu').click();
  await page.getByRole('menuitem', { name: 'Convert…' }).click();
  await dialog().waitFor();
}

/** Clicks "Convert" and returns the downloaded file's name and bytes. */
async function convertAndDownload() {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 180000 }), page.getByTestId('convert-run').click()]);
  return { name: download.suggestedFilename(), data: readFileSync(await download.path()) };
}

test('Word from the open document, read back by LibreOffice; page images as a ZIP; PDF/A judged by qpdf', async () => {
  // Before any document: the home tile opens the dialog, which says there is nothing to convert.
  await page.locator('[data-testid=home-tools] [data-tool=convert]').click();
  await dialog().waitFor();
  assert.equal(await page.getByTestId('convert-source').textContent(), 'No document open');
  assert.equal(await page.getByTestId('convert-run').isDisabled(), true);
  await dialog().getByRole('button', { name: 'Cancel', exact: true }).click();

  await open(report, 'Harbour report.pdf');
  await openConvert();
  assert.equal(await page.getByTestId('convert-source').textContent(), 'Harbour report.pdf');
  assert.equal(await format('docx').locator('input').isChecked(), true);

  const docx = await convertAndDownload();
  assert.equal(docx.name, 'Harbour report.docx');
  await toastShown(/^Downloaded 1 file\(s\)\.$/);
  await dialog().waitFor({ state: 'hidden' });
  const text = readFileSync(join(soffice(work, [{ name: 'a.docx', data: docx.data }], TEXT_TARGET), 'a.txt'), 'utf8');
  const source = wordsOf(execFileSync('pdftotext', [join(FIXTURES, 'report.pdf'), '-']).toString());
  assert.equal(inOrderShare(source, wordsOf(text)), 1);

  // Two pages as PNG: several files without a folder picker go into one ZIP named after the document.
  await openConvert();
  await format('image').click();
  await page.getByTestId('convert-dpi').selectOption('72');
  const zip = await convertAndDownload();
  assert.equal(zip.name, 'Harbour report.zip');
  const entries = unzipSync(new Uint8Array(zip.data));
  assert.deepEqual(Object.keys(entries).sort(), ['Harbour report-1.png', 'Harbour report-2.png']);
  const png = entries['Harbour report-1.png'];
  const view = new DataView(png.buffer, png.byteOffset);
  assert.deepEqual([view.getUint32(16), view.getUint32(20)], [612, 792]);
  await toastShown(/^Downloaded 2 file\(s\)\.$/);

  // PDF/A: no page range; the standard fonts of the report are not embedded, which the toast says.
  await openConvert();
  await format('pdfa').click();
  assert.equal(await page.getByText('PDF/A-2b for long-term archiving').count(), 1);
  const pdfa = await convertAndDownload();
  assert.equal(pdfa.name, 'Harbour report-PDFA.pdf');
  await toastShown(/^Downloaded 1 file\(s\)\. Some fonts aren't embedded, so the file may not pass strict PDF\/A validation\.$/);
  const file = join(work, 'a.pdf');
  writeFileSync(file, pdfa.data);
  const json = JSON.parse(execFileSync('qpdf', ['--json', file]).toString());
  assert.ok(Object.values(json.qpdf[1]).some((o) => o.value?.['/S'] === '/GTS_PDFA1'));
});

test('XLSX of the current page puts the table in its cells; a chosen Arabic PDF gives a right-to-left sheet; a chosen protected PDF asks for its password', async () => {
  await open(report, 'Harbour table.pdf');
  await openConvert();
  await format('xlsx').click();
  await page.getByRole('radio', { name: 'Current (1)' }).click();
  const xlsx = await convertAndDownload();
  assert.equal(xlsx.name, 'Harbour table.xlsx');
  const out = soffice(work, [{ name: 't.xlsx', data: xlsx.data }], 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,false,false');
  const rows = readFileSync(join(out, 't.csv'), 'utf8').trim().split('\n').map((r) => r.slice(1, -1).split('","'));
  assert.deepEqual(rows[0], REPORT_TABLE[0]);
  assert.deepEqual(rows[1], ['North quay', '12', '1200.5', '12%', '-3.5']);

  // Another PDF chosen in the dialog: its own name and pages; a file that is not a PDF is refused.
  await openConvert();
  await page.setInputFiles('[data-testid=convert-file]', { name: 'notes.pdf', mimeType: 'application/pdf', buffer: Buffer.from('not a pdf') });
  await page.getByText('This file is not a PDF document.').waitFor();
  await page.setInputFiles('[data-testid=convert-file]', { name: 'ميناء.pdf', mimeType: 'application/pdf', buffer: readFileSync(join(FIXTURES, 'arabic.pdf')) });
  await page.getByTestId('convert-source').getByText('ميناء.pdf').waitFor();
  await format('xlsx').click();
  const arabic = await convertAndDownload();
  assert.equal(arabic.name, 'ميناء.xlsx');
  const sheet = strFromU8(unzipSync(new Uint8Array(arabic.data))['xl/worksheets/sheet1.xml']);
  assert.match(sheet, /<sheetView[^>]*rightToLeft="1"/);
  const back = soffice(work, [{ name: 'a.xlsx', data: arabic.data }], 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,false,false');
  assert.deepEqual(readFileSync(join(back, 'a.csv'), 'utf8').trim().split('\n')[1].slice(1, -1).split('","'), ['القاهرة', '22000000', '3085']);

  // A protected file asks for its password; a wrong one says so, the right one converts.
  execFileSync('qpdf', ['--encrypt', 'harbour', 'owner', '256', '--', join(FIXTURES, 'report.pdf'), join(work, 'locked.pdf')]);
  await openConvert();
  await page.setInputFiles('[data-testid=convert-file]', { name: 'locked.pdf', mimeType: 'application/pdf', buffer: readFileSync(join(work, 'locked.pdf')) });
  const unlock = page.getByTestId('convert-unlock');
  await unlock.getByText('locked.pdf is password protected.').waitFor();
  await unlock.getByLabel('Password').fill('wrong');
  await unlock.getByRole('button', { name: 'Open' }).click();
  await unlock.getByText('Incorrect password. Try again.').waitFor();
  await unlock.getByLabel('Password').fill('harbour');
  await unlock.getByRole('button', { name: 'Open' }).click();
  await page.getByTestId('convert-source').getByText('locked.pdf').waitFor();
  await format('txt').click();
  const txt = await convertAndDownload();
  assert.equal(txt.name, 'locked.txt');
  assert.match(new TextDecoder().decode(txt.data), /^Quarterly Harbour Report\n/);
});

test('a scanned document offers recognition first (not for PDF/A); a cancelled conversion saves nothing', async () => {
  await open(scanned, 'Scan.pdf');
  await openConvert();
  const toggle = page.getByTestId('convert-recognize');
  await toggle.waitFor({ timeout: 60000 });
  assert.match(await toggle.textContent(), /Recognize text first.*2 page\(s\) look scanned\. Recognizing their text first gives a much better result\./);
  assert.equal(await toggle.locator('input').isChecked(), true);
  await format('pdfa').click();
  assert.equal(await toggle.count(), 0);
  await format('txt').click();
  await toggle.waitFor();

  // Recognition first: the text file holds the page's words.
  await page.locator('[data-testid=convert-language][data-code=eng]').waitFor();
  const txt = await convertAndDownload();
  assert.equal(txt.name, 'Scan.txt');
  const words = wordsOf(new TextDecoder().decode(txt.data));
  assert.ok(inOrderShare(wordsOf('Quarterly Harbour Report The harbour board met on Monday'), words) >= 0.8, words.slice(0, 20).join(' '));

  // Cancel while pages are rendered at 600 dpi: no download, no toast, the dialog stays open.
  await openConvert();
  await toggle.locator('input').uncheck();
  await format('image').click();
  await page.getByTestId('convert-dpi').selectOption('600');
  const toasts = await page.evaluate(() => window.__toasts.length);
  let downloaded = false;
  page.once('download', () => (downloaded = true));
  await page.getByTestId('convert-run').click();
  await dialog().getByRole('button', { name: 'Cancel', exact: true }).first().click();
  await page.waitForTimeout(3000);
  assert.equal(downloaded, false);
  assert.equal(await page.evaluate(() => window.__toasts.length), toasts);
  assert.equal(await page.getByTestId('convert-run').isEnabled(), true);
  await dialog().getByRole('button', { name: 'Cancel', exact: true }).last().click();
});
