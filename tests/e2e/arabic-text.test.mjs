// Text from real-world files in the running program: Arabic drawn in visual order with presentation
// forms is found by search where it is drawn, and copied from the page in reading order; a file with
// a broken cross-reference table that other readers open opens here too, repaired, with a notice.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { corpusFile, openFixtureApp } from '../lib/browser.mjs';

const here = dirname(new URL(import.meta.url).pathname);
const fixture = (name) => readFileSync(join(here, '../fixtures/layout', name));

const files = new Map();
let app;
let page;

before(async () => {
  files.set('visual.pdf', fixture('visual-order.pdf'));
  files.set('cid.pdf', readFileSync(corpusFile('ArabicCIDTrueType.pdf')));
  files.set('damaged.pdf', fixture('damaged.pdf'));
  app = await openFixtureApp(files, {
    viewport: { width: 1280, height: 900 },
    beforeLoad: (a) => a.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: a.url('') }),
  });
  page = app.page;
});

after(async () => {
  await app?.close();
});

const search = (fileId, query) => page.evaluate(([f, q]) => window.__pagoraTest.search.run(f, q, {}), [fileId, query]);

test('copying selected Arabic text from the page gives it in reading order', async () => {
  const tabId = await page.evaluate(() => window.__pagoraTest.search.openTab('copy-visual', '/__fixtures/visual.pdf', { zoom: 1, fit: null, navPane: 'thumbnails' }));
  assert.ok(tabId);
  const layer = '.pv-page[data-page-number="1"] .textLayer';
  await page.waitForFunction((sel) => (document.querySelector(sel)?.textContent ?? '').includes('الطاولة'), layer, { timeout: 30000 });

  // Select each line of the text layer from its first to its last piece, as a drag would, and copy.
  const lines = await page.evaluate((sel) => {
    const spans = [...document.querySelectorAll(`${sel} span[role="presentation"], ${sel} > span`)].filter((s) => s.textContent);
    const byLine = new Map();
    for (const s of spans) {
      const top = Math.round(s.getBoundingClientRect().top / 10);
      byLine.set(top, [...(byLine.get(top) ?? []), s]);
    }
    return [...byLine.keys()].sort((a, b) => a - b);
  }, layer);
  assert.equal(lines.length, 4, `lines ${lines}`);
  const copied = [];
  for (const top of lines) {
    await page.evaluate(([sel, top]) => {
      const spans = [...document.querySelectorAll(`${sel} span`)].filter((s) => s.textContent && Math.round(s.getBoundingClientRect().top / 10) === top);
      const range = document.createRange();
      range.setStartBefore(spans[0]);
      range.setEndAfter(spans[spans.length - 1]);
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
    }, [layer, top]);
    await page.keyboard.press('Control+c');
    copied.push((await page.evaluate(() => navigator.clipboard.readText())).replace(/\s+/g, ' ').trim());
  }
  assert.deepEqual(copied, ['الكتاب على الطاولة', 'لا تنسى المفتاح في الباب', 'جمال الطبيعة في الجبال', 'مدينة السلام الجميلة']);
  if (process.env.PAGORA_SHOTS) await page.screenshot({ path: `${process.env.PAGORA_SHOTS}/arabic-copy.png` });
});

test('search finds Arabic drawn in visual order, in reading order, where it is drawn', async () => {
  for (const name of ['visual', 'cid']) {
    const opened = await page.evaluate((n) => window.__pagoraTest.view.open(`text-${n}`, `/__fixtures/${n}.pdf`), name);
    assert.equal(opened.state, 'ready', JSON.stringify(opened));
  }
  // One text run; justified words drawn from the left; glyph by glyph from the left; glyph by
  // glyph from the right with gaps for spaces.
  const cases = [
    ['الكتاب', 1],
    ['الكتاب على الطاولة', 1],
    ['لا تنسى المفتاح في الباب', 1],
    ['جمال الطبيعة في الجبال', 1],
    ['مدينة السلام الجميلة', 1],
    ['الطاولة الكتاب', 0],
  ];
  for (const [query, count] of cases) assert.equal((await search('text-visual', query)).length, count, query);

  // The word is highlighted over its glyphs: flush right on the first line (x 486.7–540 in poppler's view).
  const [hit] = await search('text-visual', 'الكتاب');
  assert.equal(hit.rects.length, 1);
  const [x1, y1, x2, y2] = hit.rects[0];
  assert.ok(Math.abs(x1 - 486.7) < 3 && Math.abs(x2 - 540) < 3, `x ${x1}…${x2}`);
  assert.ok(y1 < 700 && y2 > 705, `y ${y1}…${y2}`);
  // A word of the justified line, drawn on its own: its own box.
  const [key] = await search('text-visual', 'المفتاح');
  assert.ok(key.rects[0][2] - key.rects[0][0] < 80, JSON.stringify(key.rects));

  // The Arabic corpus file: every line of the page holds the phrase (lam-khah ligature included).
  const phrase = await search('text-cid', 'انواع الخطوط العربية');
  assert.ok(phrase.length >= 4, `${phrase.length} hits`);
  assert.equal(phrase[0].snippet.match, 'انواع الخطوط العربية');
});

test('a file with a broken cross-reference table opens repaired, with a notice, the original kept until saved', async () => {
  const damaged = join(here, '../fixtures/layout/damaged.pdf');
  const size = readFileSync(damaged).length;
  await page.evaluate(() => window.__pagoraTest.session.useSessionBytes());
  await page.setInputFiles('#pagora-file-input', damaged);
  const fileId = await page.evaluate(() => window.__pagoraTest.session.activeFileId());
  await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state !== 'loading', fileId, { timeout: 30000 });
  assert.deepEqual(await page.evaluate((id) => window.__pagoraTest.session.view(id), fileId), { state: 'ready', pages: 1, reason: null, incorrect: null });
  await page.getByTestId('toast').getByText('This file was damaged and has been repaired. Save it to keep the repaired copy.').waitFor();
  await page.waitForSelector('.pv-page[data-page-number="1"] canvas', { timeout: 20000 });
  if (process.env.PAGORA_SHOTS) await page.screenshot({ path: `${process.env.PAGORA_SHOTS}/repaired.png` });

  // The session works on the repaired copy and is unsaved; the stored file is the original.
  const hook = (fn, ...args) => page.evaluate(([fn, args]) => window.__pagoraTest.session[fn](...args), [fn, args]);
  assert.equal(await hook('isDirty', fileId), true);
  assert.equal(await hook('storedSize', fileId), size);
  const repairedSize = await hook('baseSize', fileId);
  assert.notEqual(repairedSize, size);
  assert.equal(await hook('pastLength', fileId), 0);

  await page.keyboard.press('Control+s');
  await page.getByTestId('toast').getByText('Saved in pagora. Use Share › Save a Copy to export the file.').waitFor();
  assert.equal(await hook('storedSize', fileId), repairedSize);
  assert.equal(await hook('isDirty', fileId), false);
});
