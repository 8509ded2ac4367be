// Redact mode in the real build: marking by dragging, Find & Redact, Redact Pages, applying with the
// confirmation, undo, Save a Copy, Sanitize, and the mode in Arabic. Every result is judged by poppler,
// qpdf and strings over the file, never by the program's own reading.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { hookedSuite } from '../lib/browser.mjs';
import { bytesOf, findFixture, redactionFixture, sanitizeFixture } from '../fixtures/redact/make.mjs';
import { pageTexts, qpdfCheck, qpdfJson, recoverableWords } from '../fixtures/redact/recover.mjs';

// Save a Copy falls back to a download, which the test can read.
const suite = hookedSuite('redact', { downloads: true });
const { work } = suite;
let page;
let serial = 0;

before(async () => ({ page } = await suite.open()));

const hook = (fn, ...args) => page.evaluate(([name, rest]) => window.__pagoraTest.redact[name](...rest), [fn, args]);
const toast = (text) => page.getByTestId('toast').getByText(text, { exact: true }).waitFor();
const tool = (id) => page.locator(`[data-testid=tool-bar] [data-tool=${id}]`);
const marks = (fileId) => hook('marks', fileId);
const currentBytes = async (fileId) => new Uint8Array(Buffer.from(await hook('bytes', fileId), 'base64'));

/** Opens bytes under a fresh name in Redact mode; returns the tab. */
async function openInRedact(bytes, name = `doc-${++serial}.pdf`) {
  await page.setInputFiles('#pagora-file-input', { name, mimeType: 'application/pdf', buffer: Buffer.from(bytes) });
  await page.waitForFunction((n) => window.__pagoraTest.redact.active()?.title === n, name);
  const tab = await hook('active');
  await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state === 'ready', tab.fileId);
  await page.locator('[data-testid=mode-switcher] [data-mode=redact]').click();
  await page.getByTestId('redact-inspector').waitFor();
  await page.locator('[data-testid=redact-layer][data-page="1"]').waitFor();
  return hook('active');
}

/** Drags on page 1 between two points given as fractions of the page's size. */
async function drag(from, to) {
  const box = await page.locator('[data-testid=redact-layer][data-page="1"]').boundingBox();
  await page.mouse.move(box.x + box.width * from[0], box.y + box.height * from[1]);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * to[0], box.y + box.height * to[1], { steps: 4 });
  await page.mouse.up();
}

/** Applies the marks through the inspector and its confirmation. */
async function applyMarks(expectedToast) {
  await page.getByTestId('redact-apply').click();
  const confirm = page.getByTestId('redact-confirm');
  await confirm.waitFor();
  assert.match(await confirm.textContent(), /Apply redactions\?.*permanently removed\. You can undo until you save; after saving it cannot be recovered\./);
  await page.getByTestId('redact-confirm-apply').click();
  await toast(expectedToast);
  await confirm.waitFor({ state: 'detached' });
}

test('marks: a tiny drag makes none, a drag makes one, double-click removes it; the mode starts with Redact Area', async () => {
  const tab = await openInRedact(bytesOf(findFixture()));
  assert.equal(tab.tool, 'redactArea');
  assert.equal(await page.getByTestId('redact-apply').isDisabled(), true);
  const box = await page.locator('[data-testid=redact-layer][data-page="1"]').boundingBox();
  // 3 × 3 CSS pixels
  await drag([0.5, 0.5], [0.5 + 3 / box.width, 0.5 + 3 / box.height]);
  assert.deepEqual(await marks(tab.fileId), []);
  await drag([0.1, 0.1], [0.4, 0.14]);
  assert.equal((await marks(tab.fileId)).length, 1);
  assert.equal(await page.getByTestId('redact-summary').textContent(), '1 areas marked on 1 pages');
  await page.getByTestId('redact-mark').dblclick();
  assert.deepEqual(await marks(tab.fileId), []);
  assert.equal(
    await page.getByTestId('redact-summary').textContent(),
    'Mark areas with the Redact Area tool, or use Find & Redact for words and patterns.',
  );
});

test('Find & Redact: a word and patterns are marked, applied for good, undone, and saved as a copy', async () => {
  const tab = await openInRedact(bytesOf(findFixture()));
  const original = await currentBytes(tab.fileId);
  await tool('redactText').click();
  const sheet = page.getByTestId('redact-find');
  await sheet.waitFor();
  const search = page.getByTestId('redact-find-search');
  assert.equal(await search.isDisabled(), true);
  await page.getByTestId('redact-find-text').fill('BRAVO');
  for (const key of ['email', 'card', 'date']) await page.locator(`[data-pattern=${key}]`).click();
  await page.getByTestId('redact-find-text').press('Enter');
  const mark = page.getByTestId('redact-find-mark');
  await mark.waitFor();
  assert.equal(await mark.textContent(), 'Mark 4 Results');
  const results = await page.getByTestId('redact-find-result').allTextContents();
  assert.deepEqual(results.map((r) => r.startsWith('Page 1')), [true, true, true, true]);
  // changing a chip discards the results
  await page.locator('[data-pattern=url]').click();
  await search.waitFor();
  await page.locator('[data-pattern=url]').click();
  await search.click();
  await mark.click();
  await toast('Marked 4 for redaction');
  const made = await marks(tab.fileId);
  assert.deepEqual(made.map((m) => m.label).sort(), ['15/01/2024', '4111 1111 1111 1111 ', 'Bravo', 'jo.smith@example.com'].sort());

  await page.getByTestId('redact-overlay').fill('REDACTED');
  await applyMarks('4 areas redacted');
  assert.deepEqual(await marks(tab.fileId), []);
  const redacted = await currentBytes(tab.fileId);
  const [one] = pageTexts(redacted);
  // every letter of every match is gone, its neighbours stay
  for (const kept of [/Alpha\s+REDACTED\s+Charlie/, /Contact\s+REDACTED\s+now/, /Card\s+REDACTED\s+valid/, /Signed\s+REDACTED\s+here/]) assert.match(one, kept);
  assert.deepEqual(recoverableWords(redacted, ['Bravo', 'jo.smith', 'example.com', '4111', '15/01/2024']), []);
  qpdfCheck(redacted);

  // one undo step brings the words back; redo removes them again
  await page.getByTestId('undo').click();
  await page.waitForFunction(([id, n]) => window.__pagoraTest.redact.pastLength(id) === n, [tab.fileId, 0]);
  assert.deepEqual(await currentBytes(tab.fileId), original);
  await page.getByTestId('redo').click();
  await page.waitForFunction(([id, n]) => window.__pagoraTest.redact.pastLength(id) === n, [tab.fileId, 1]);

  const download = page.waitForEvent('download');
  await page.keyboard.press('Control+Shift+S');
  const path = join(work, 'copy.pdf');
  await (await download).saveAs(path);
  const copy = new Uint8Array(readFileSync(path));
  assert.deepEqual(recoverableWords(copy, ['Bravo', 'jo.smith', '4111', '15/01/2024']), []);
  assert.match(pageTexts(copy)[0], /Alpha/);
});

test('Redact Pages: "2, 4-5" marks whole pages 2, 4 and 5; an unparsable range marks nothing', async () => {
  const tab = await openInRedact(bytesOf(findFixture()));
  await tool('redactPages').click();
  const range = page.getByTestId('redact-pages-range');
  const markPages = page.getByTestId('redact-pages-mark');
  await range.fill('2, 9');
  assert.equal(await range.getAttribute('aria-invalid'), 'true');
  assert.equal(await markPages.isDisabled(), true);
  await range.fill('2, 4-5');
  assert.equal(await range.getAttribute('aria-invalid'), 'false');
  await markPages.click();
  await toast('Marked 3 for redaction');
  const made = await marks(tab.fileId);
  assert.deepEqual(made.map((m) => [m.page, m.rect]), [
    [2, [0, 0, 612, 792]],
    [4, [0, 0, 612, 792]],
    [5, [0, 0, 612, 792]],
  ]);
  assert.equal(await page.getByTestId('redact-summary').textContent(), '3 areas marked on 3 pages');
  await applyMarks('3 areas redacted');
  const texts = pageTexts(await currentBytes(tab.fileId)).map((t) => t.trim());
  assert.deepEqual(texts.slice(1), ['', 'Page 3', '', '']);
});

test('a document with a history, shared objects, fields and a scan: nothing under the marks survives', async () => {
  const tab = await openInRedact(bytesOf(redactionFixture()));
  // a mark over every place the fixture hides its secrets on page 1, then page 4's word
  await drag([0.16, 0.08], [0.34, 0.14]);
  await drag([0.55, 0.36], [0.84, 0.5]);
  await applyMarks('2 areas redacted');
  const redacted = await currentBytes(tab.fileId);
  // the earlier revision, the thumbnail and the private data are gone with the rewrite
  assert.deepEqual(recoverableWords(redacted, ['Bravo', 'OLDREVSECRET', 'FIELDSECRET', 'linksecret', 'NOTESECRET', 'THUMBSECRET', 'PIECESECRET']), []);
  // what was not marked stays
  assert.deepEqual(recoverableWords(redacted, ['ROTSECRET']), ['ROTSECRET']);
  assert.equal(qpdfJson(redacted).acroform.fields.length, 0);
});

test('comments kept beside the document: those meeting a mark go with the redaction, and Sanitize takes the rest', async () => {
  const tab = await openInRedact(bytesOf(redactionFixture()));
  // Comment mode turns the file's own notes into records kept beside the bytes.
  await page.locator('[data-testid=mode-switcher] [data-mode=comment]').click();
  await page.waitForFunction((id) => window.__pagoraTest.comment.state(id)?.imported === true, tab.fileId);
  const kinds = async () => (await page.evaluate((id) => window.__pagoraTest.comment.records(id), tab.fileId)).map((r) => r.contents);
  assert.deepEqual((await kinds()).sort(), ['Keep this note', 'NOTESECRET']);
  await page.locator('[data-testid=mode-switcher] [data-mode=redact]').click();
  // over the free text NOTESECRET (350–500 × 480–510)
  await drag([0.56, 0.35], [0.83, 0.4]);
  await applyMarks('1 areas redacted');
  assert.deepEqual(await kinds(), ['Keep this note']);
  const written = async () => new Uint8Array(Buffer.from(await page.evaluate((id) => window.__pagoraTest.comment.workingBytes(id), tab.fileId), 'base64'));
  assert.deepEqual(recoverableWords(await written(), ['NOTESECRET', 'Keep this note']), ['Keep this note']);
  await tool('sanitize').click();
  await page.getByTestId('sanitize-run').click();
  await page.getByTestId('sanitize').waitFor({ state: 'detached' });
  assert.deepEqual(await kinds(), []);
  assert.deepEqual(recoverableWords(await written(), ['Keep this note']), []);
});

test('Sanitize removes every hidden category and reports the count', async () => {
  const tab = await openInRedact(bytesOf(sanitizeFixture()));
  await tool('sanitize').click();
  const sheet = page.getByTestId('sanitize');
  await sheet.waitFor();
  assert.match(await sheet.textContent(), /Hidden layers are part of the page content; redact them to remove their content\./);
  const switches = page.getByTestId('sanitize-category');
  assert.equal(await switches.count(), 8);
  for (let i = 0; i < 8; i++) await switches.nth(i).uncheck();
  assert.equal(await page.getByTestId('sanitize-run').isDisabled(), true);
  for (let i = 0; i < 8; i++) await switches.nth(i).check();
  await page.getByTestId('sanitize-run').click();
  await toast('Removed 25 items');
  await sheet.waitFor({ state: 'detached' });
  const clean = await currentBytes(tab.fileId);
  const json = qpdfJson(clean);
  assert.deepEqual(Object.keys(json.attachments), []);
  assert.equal(json.acroform.hasacroform, false);
  assert.doesNotMatch(JSON.stringify(json.qpdf[1]), /JavaScript|\/Metadata|\/Thumb|\/PieceInfo/);
  assert.deepEqual(recoverableWords(clean, ['INFOSECRET', 'XMPSECRET', 'OPENSCRIPT', 'ATTACHSECRET', 'NOTESECRET', 'THUMBSECRET', 'PIECESECRET']), []);
  assert.match(pageTexts(clean)[0], /Visible page text/);
});

test('in Arabic the mode speaks Arabic and an Arabic overlay is written into the box', async () => {
  await page.evaluate(() => localStorage.setItem('pagora.locale', 'ar'));
  await page.reload();
  await page.waitForFunction(() => window.__pagoraTest?.ready === true);
  await page.evaluate(() => window.__pagoraTest.session.useSessionBytes());
  try {
    const tab = await openInRedact(bytesOf(findFixture()));
    assert.equal(await page.locator('html').getAttribute('dir'), 'rtl');
    assert.equal(await tool('redactText').textContent(), 'بحث وتنقيح');
    await drag([0.1, 0.1], [0.4, 0.14]);
    assert.equal(await page.getByTestId('redact-summary').textContent(), '1 مناطق محددة في 1 صفحات');
    await page.getByTestId('redact-overlay').fill('محجوب');
    await page.getByTestId('redact-apply').click();
    await page.getByTestId('redact-confirm-apply').click();
    await toast('نُقّحت 1 مناطق');
    const redacted = await currentBytes(tab.fileId);
    assert.deepEqual(recoverableWords(redacted, ['Bravo']), []);
  } finally {
    await page.evaluate(() => localStorage.setItem('pagora.locale', 'en'));
  }
});
