// The Search pane in the workspace: find commands, delayed search with status, options, results
// grouped by page, wrapping next/previous with navigation, and hit boxes drawn on the right page,
// in English and in the Arabic interface.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openFixtureApp } from '../lib/browser.mjs';
import { englishPdf, arabicPdf } from '../fixtures/search/make.mjs';

const fixtures = new Map();

before(async () => {
  fixtures.set('english.pdf', await englishPdf());
  fixtures.set('arabic.pdf', await arabicPdf());
});

async function start({ lang = 'en' } = {}) {
  return openFixtureApp(fixtures, {
    viewport: { width: 1280, height: 820 },
    beforeLoad: ({ page }) => page.addInitScript((l) => localStorage.setItem('pagora.locale', l), lang),
  });
}

const hook = (page, fn, ...args) => page.evaluate(([fn, args]) => window.__pagoraTest.search[fn](...args), [fn, args]);

async function openTab(page, name, fields = {}) {
  const id = await hook(page, 'openTab', name, `/__fixtures/${name}.pdf`, { navPane: 'thumbnails', zoom: 1, fit: null, ...fields });
  await page.waitForSelector('.pv-page[data-page-number="1"] canvas', { timeout: 20000 });
  return id;
}

const status = (page) => page.getByTestId('search-status').textContent();

async function statusIs(page, text) {
  await page.waitForFunction((t) => document.querySelector('[data-testid="search-status"]')?.textContent === t, text, { timeout: 10000 });
}

test('find, options, wrapping next and previous, and hits drawn on their page', async () => {
  const app = await start();
  const { page } = app;
  try {
    const tabId = await openTab(page, 'english');
    await page.keyboard.press('Control+f');
    const field = page.locator(`#search-${tabId}`);
    await field.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.id), `search-${tabId}`);
    assert.match(await page.getByTestId('search-pane').textContent(), /Search this document.*Arabic search ignores diacritics and letter variants\./);

    await field.fill('resume');
    await statusIs(page, '1 of 4');
    const state = await hook(page, 'state', tabId);
    assert.deepEqual(state.hits.map((h) => `${h.id} ${h.match}`), ['1:0 resume', '1:1 résumé', '2:0 Resume', '2:1 RESUME']);
    // Results are grouped under their page.
    assert.deepEqual(await page.locator('.pg-search-page').allTextContents(), ['Page 1', 'Page 2']);

    // Hit boxes on page 1, the active one over "resume" in the second line (x = 72 + width of "Your ").
    const boxes = page.locator('.pv-page[data-page-number="1"] .pg-search-hitbox');
    await boxes.first().waitFor();
    assert.equal(await boxes.count(), 2);
    const pageBox = await page.locator('.pv-page[data-page-number="1"]').boundingBox();
    const active = await page.locator('.pv-page[data-page-number="1"] .pg-search-hitbox-active').boundingBox();
    const PX = 96 / 72;
    assert.ok(active.x - pageBox.x > 110 * PX && active.x - pageBox.x < 125 * PX, `x ${(active.x - pageBox.x) / PX}`);
    assert.ok(Math.abs(active.y - pageBox.y - (792 - 660 - 17.6) * PX) < 3, `y ${(active.y - pageBox.y) / PX}`);

    if (process.env.PAGORA_SHOTS) await page.screenshot({ path: `${process.env.PAGORA_SHOTS}/search-en.png` });
    // Enter, mod+G and mod+Shift+G step through the hits and wrap around.
    await field.press('Enter');
    await statusIs(page, '2 of 4');
    await page.keyboard.press('Control+g');
    await statusIs(page, '3 of 4');
    await page.waitForFunction((id) => window.__pagoraTest.search.tab(id).page === 2, tabId);
    await page.keyboard.press('Control+g');
    await page.keyboard.press('Control+g');
    await statusIs(page, '1 of 4');
    await field.press('Shift+Enter');
    await statusIs(page, '4 of 4');
    await page.getByRole('button', { name: 'Next Result' }).click();
    await statusIs(page, '1 of 4');
    // Clicking a result goes to it.
    await page.locator('.pg-search-hit[data-hit="2:0"]').click();
    await statusIs(page, '3 of 4');
    assert.equal(await page.locator('.pg-search-hit[data-hit="2:0"]').getAttribute('aria-current'), 'true');

    // Match Case keeps accents folded; Whole Words Only drops a word's beginning.
    await page.getByRole('button', { name: 'Match Case' }).click();
    await statusIs(page, '1 of 2');
    await page.getByRole('button', { name: 'Match Case' }).click();
    await field.fill('search');
    await statusIs(page, '1 of 3');
    await page.getByRole('button', { name: 'Whole Words Only' }).click();
    await statusIs(page, '1 of 2');
    await field.fill('nowhere');
    await statusIs(page, 'No results');
    assert.equal(await page.getByRole('button', { name: 'Next Result' }).isDisabled(), true);

    // Spaces only leave the pane idle; Clear empties the field.
    await field.fill('   ');
    await page.waitForFunction((id) => window.__pagoraTest.search.state(id).status === 'idle', tabId);
    assert.equal(await status(page), '');
    await field.fill('fox');
    await statusIs(page, '1 of 1');
    await page.getByRole('button', { name: 'Clear' }).click();
    await page.getByText('Search this document').waitFor();
  } finally {
    await app.close();
  }
});

test('Arabic interface: a vowelled word is found by its bare form and shown right to left', async () => {
  const app = await start({ lang: 'ar' });
  const { page } = app;
  try {
    const tabId = await openTab(page, 'arabic');
    await page.keyboard.press('Control+f');
    const field = page.locator(`#search-${tabId}`);
    await field.waitFor();
    assert.equal(await field.getAttribute('placeholder'), 'البحث في المستند');
    await field.fill('محمد');
    await statusIs(page, '1 من 2');
    const matches = await page.locator('.pg-search-hit mark').allTextContents();
    assert.deepEqual(matches.map((m) => m.normalize('NFC')), ['مُحَمَّدُ'.normalize('NFC'), 'محمد']);
    assert.deepEqual(await page.locator('.pg-search-page').allTextContents(), ['صفحة 1', 'صفحة 2']);
    // The hit box lies in the right half of the page, where the Arabic line is set.
    const pageBox = await page.locator('.pv-page[data-page-number="1"]').boundingBox();
    const hitBox = await page.locator('.pv-page[data-page-number="1"] .pg-search-hitbox-active').boundingBox();
    assert.ok(hitBox.x > pageBox.x + pageBox.width / 2, `hit at ${hitBox.x - pageBox.x} of ${pageBox.width}`);
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    if (process.env.PAGORA_SHOTS) await page.screenshot({ path: `${process.env.PAGORA_SHOTS}/search-ar.png` });
  } finally {
    await app.close();
  }
});
