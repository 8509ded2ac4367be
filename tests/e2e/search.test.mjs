// Find in document against the rendering library's real text: English and shaped Arabic fixtures,
// the matching options, hit rectangles where the words are drawn, and the pattern search.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openFixtureApp } from '../lib/browser.mjs';
import { englishPdf, arabicPdf } from '../fixtures/search/make.mjs';

let app;
let page;

before(async () => {
  const fixtures = new Map([
    ['english.pdf', await englishPdf()],
    ['arabic.pdf', await arabicPdf()],
  ]);
  app = await openFixtureApp(fixtures);
  page = app.page;
  for (const name of ['english', 'arabic']) {
    const opened = await page.evaluate((n) => window.__pagoraTest.view.open(`search-${n}`, `/__fixtures/${n}.pdf`), name);
    assert.equal(opened.state, 'ready', JSON.stringify(opened));
  }
});

after(async () => {
  await app?.close();
});

/** Hits as "page:match" strings, the match taken from the snippet (marks in canonical order). */
async function find(file, query, options = {}) {
  const hits = await page.evaluate(([f, q, o]) => window.__pagoraTest.search.run(f, q, o), [`search-${file}`, query, options]);
  return hits.map((h) => `${h.page}:${h.snippet.match}`.normalize('NFC'));
}

test('English: accents folded, case and whole-word options, overlaps and line breaks', async () => {
  const cases = [
    ['resume', {}, ['1:resume', '1:résumé', '2:Resume', '2:RESUME']],
    ['Resume', { caseSensitive: true }, ['2:Resume']],
    ['search', { wholeWord: true }, ['1:Search', '1:search']],
    ['search', {}, ['1:Search', '1:search', '1:search']],
    ['aa', {}, ['1:aa', '1:aa']],
    ['the lazy', {}, ['2:the lazy']],
    ['   ', {}, []],
    ['missing', {}, []],
  ];
  for (const [query, options, expected] of cases) assert.deepEqual(await find('english', query, options), expected, `${query} ${JSON.stringify(options)}`);
});

test('Arabic: diacritics, letter variants and tatweel are ignored; whole words; digits', async () => {
  const cases = [
    ['محمد', {}, ['1:مُحَمَّدُ', '2:محمد']],
    ['مُحَمَّد', {}, ['1:مُحَمَّدُ', '2:محمد']],
    ['احمد', {}, ['1:أحمد']],
    ['الي', {}, ['1:إلى']],
    ['الكتاب', {}, ['1:الكتاب', '2:الكتــــاب']],
    ['كتاب', { wholeWord: true }, []],
    ['كتابا', { wholeWord: true }, ['2:كتابا']],
    ['كتاب', {}, ['1:كتاب', '1:كتاب', '2:كتــــاب', '2:كتاب']],
    ['٢٠٢٤', {}, ['2:٢٠٢٤']],
    ['2024', {}, []],
  ];
  for (const [query, options, expected] of cases) {
    const want = expected.map((e) => e.normalize('NFC'));
    assert.deepEqual(await find('arabic', query, options), want, `${query} ${JSON.stringify(options)}`);
  }
});

test('hit rectangles lie over the drawn words on the right page', async () => {
  const [hit] = await page.evaluate(() => window.__pagoraTest.search.run('search-english', 'lazy dog', {}));
  assert.equal(hit.id, '2:0');
  assert.equal(hit.page, 2);
  assert.equal(hit.rects.length, 1);
  const [x1, y1, x2, y2] = hit.rects[0];
  // "lazy dog" starts the second line (x 72, baseline 660, 20 pt Helvetica).
  assert.ok(Math.abs(x1 - 72) < 1 && x2 > 140 && x2 < 160, `x ${x1}…${x2}`);
  assert.ok(Math.abs(y1 - (660 - 4.4)) < 1.5 && Math.abs(y2 - (660 + 17.6)) < 1.5, `y ${y1}…${y2}`);

  // An Arabic word set flush right: its box sits inside the line's right part and covers its vowels.
  const [arabic] = await page.evaluate(() => window.__pagoraTest.search.run('search-arabic', 'محمد', {}));
  assert.equal(arabic.snippet.match.normalize('NFC'), 'مُحَمَّدُ'.normalize('NFC'));
  const [ax1, , ax2] = arabic.rects[0];
  assert.ok(ax1 > 300 && ax2 < 545 && ax2 - ax1 > 20, `x ${ax1}…${ax2}`);
});

test('pattern search reports every non-empty match with pattern ids', async () => {
  const hits = await page.evaluate(() => window.__pagoraTest.search.pattern('search-english', 'r[eé]sum[eé]', 'i'));
  assert.deepEqual(
    hits.map((h) => [h.id, h.snippet.match]),
    [
      ['1:p0', 'resume'],
      ['1:p1', 'résumé'],
      ['2:p0', 'Resume'],
      ['2:p1', 'RESUME'],
    ],
  );
  assert.ok(hits.every((h) => h.rects.length === 1));
});
