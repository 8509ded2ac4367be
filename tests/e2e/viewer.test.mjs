// The page view in the real build: zoom, fit, spreads, rotation, navigation by thumbnail, bookmark,
// page field and link, reading background, lazy page mounting, properties, slide show and the
// restored place on reopen. Geometry is checked through element boxes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openFixtureApp } from '../lib/browser.mjs';
import { richPdf, plainPdf, noTextPdf } from '../fixtures/view/make.mjs';

let app;
let page;
const fixtures = new Map();
const PX = 96 / 72;

before(async () => {
  fixtures.set('rich.pdf', await richPdf({ pages: 8 }));
  fixtures.set('long.pdf', await plainPdf(60));
  fixtures.set('scan.pdf', await noTextPdf());
  app = await openFixtureApp(fixtures, { viewport: { width: 1280, height: 820 } });
  page = app.page;
});

after(async () => {
  await app?.close();
});

const hook = (fn, ...args) => page.evaluate(([fn, args]) => window.__pagoraTest.viewer[fn](...args), [fn, args]);
const tab = (id) => hook('tab', id);
const box = (selector) => page.locator(selector).first().boundingBox();
const pageBox = (n) => box(`.pv-page[data-page-number="${n}"]`);

async function openView(fileId, fields) {
  const id = await hook('open', fileId, `/__fixtures/${fileId}.pdf`, fields);
  await page.waitForSelector('.pv-page[data-page-number="1"] canvas', { timeout: 20000 });
  return id;
}

/** Waits until the tab record satisfies `check`. */
async function until(id, check, what) {
  for (let i = 0; i < 100; i++) {
    const t = await tab(id);
    if (check(t)) return t;
    await page.waitForTimeout(50);
  }
  assert.fail(`${what}: ${JSON.stringify(await tab(id))}`);
}

test('zoom in, out, actual size and fit change the page geometry', async () => {
  const id = await openView('rich', { fit: null, zoom: 1 });
  assert.ok(Math.abs((await pageBox(1)).width - 612 * PX) < 1);
  await page.getByTestId('zoom-in').click();
  await until(id, (t) => t.zoom === 1.25 && t.fit === null, 'zoom in');
  await page.waitForFunction((w) => Math.abs(document.querySelector('.pv-page').getBoundingClientRect().width - w) < 1, 612 * PX * 1.25);
  await page.getByTestId('zoom-out').click();
  await page.getByTestId('zoom-out').click();
  await until(id, (t) => t.zoom === 0.75, 'zoom out twice');
  await page.getByTestId('zoom-menu').click();
  await page.getByRole('menuitem', { name: 'Actual Size' }).click();
  await until(id, (t) => t.zoom === 1 && t.fit === null, 'actual size');
  await page.getByTestId('fit-width').click();
  const fitted = await until(id, (t) => t.fit === 'width' && t.zoom !== 1, 'fit width');
  const scroller = await box('.pv-scroll');
  const expected = (await page.evaluate(() => document.querySelector('.pv-scroll').clientWidth)) - 56;
  assert.ok(Math.abs(fitted.zoom * 612 * PX - expected) < 1, `fit width zoom ${fitted.zoom} in ${scroller.width}`);
  assert.equal(await page.getByTestId('fit-width').getAttribute('aria-pressed'), 'true');
});

test('two pages with cover, then rotation', async () => {
  const id = await openView('rich', { fit: null, zoom: 0.5, spread: 'single', rotation: 0 });
  await hook('update', id, { spread: 'double' });
  await page.waitForSelector('.pv-page[data-page-number="3"]');
  const [p1, p2, p3] = [await pageBox(1), await pageBox(2), await pageBox(3)];
  const area = await box('.pv-area');
  const centre = area.x + area.width / 2;
  assert.ok(p1.x > centre, 'the cover page sits right of the centre line');
  assert.equal(p2.y, p3.y);
  assert.ok(p2.x + p2.width < centre && p3.x > centre);
  await hook('update', id, { spread: 'single' });
  await page.getByTestId('view-options').click();
  await page.getByRole('menuitem', { name: 'Rotate Right' }).click();
  await until(id, (t) => t.rotation === 90, 'rotate right');
  await page.waitForFunction(() => {
    const r = document.querySelector('.pv-page').getBoundingClientRect();
    return r.width > r.height;
  });
  await hook('update', id, { rotation: 0 });
});

test('navigation by thumbnail, bookmark, page field and internal link', async () => {
  const id = await openView('rich', { fit: null, zoom: 0.75, page: 1, navPane: 'thumbnails' });
  await page.locator('.pv-thumb[data-page="5"]').click();
  await until(id, (t) => t.page === 5, 'thumbnail');
  const top5 = (await pageBox(5)).y - (await box('.pv-scroll')).y;
  assert.ok(Math.abs(top5 - 12) < 2, `page 5 row at the top (${top5})`);
  assert.equal(await page.locator('.pv-thumb[data-page="5"]').getAttribute('aria-current'), 'page');
  // Thumbnails, and the text layer of the page in view, are drawn once paging pauses.
  await page.locator('.pv-thumb[data-page="5"] img').waitFor({ timeout: 15000 });
  await page.locator('.pv-page[data-page-number="5"] .pv-text span').first().waitFor({ timeout: 15000 });

  await hook('update', id, { navPane: 'bookmarks' });
  await page.getByRole('button', { name: 'Chapter' }).click();
  await until(id, (t) => t.page === 2, 'bookmark to a named destination');
  assert.equal(await page.getByTestId('page-field').inputValue(), 'ii');

  const field = page.getByTestId('page-field');
  for (const [typed, expected] of [['I', 1], ['\u0663', 3], ['3', 5], ['8', 8], ['99', 8]]) {
    await field.fill(typed);
    await field.press('Enter');
    await until(id, (t) => t.page === expected, `page field ${typed}`);
  }

  await hook('navigate', id, 1);
  await until(id, (t) => t.page === 1, 'back to page 1');
  await page.waitForSelector('.pv-page[data-page-number="1"] .pv-link[data-link-kind="dest"]');
  assert.equal(await page.locator('.pv-page[data-page-number="1"] .pv-link[data-link-kind="url"]').getAttribute('title'), 'https://example.com/');
  await page.locator('.pv-page[data-page-number="1"] .pv-link[data-link-kind="dest"]').click();
  await until(id, (t) => t.page === 3, 'internal link');
});

test('reading background tints the page picture only', async () => {
  await openView('rich', { page: 1 });
  await hook('setReadingTheme', 'sepia');
  const filter = await page.evaluate(() => getComputedStyle(document.querySelector('.pv-canvas-box')).filter);
  assert.match(filter, /sepia\(0\.45\)/);
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.pv-text')).filter), 'none');
  await hook('setReadingTheme', 'normal');
});

test('a long document mounts only the pages near the viewport; reopening restores page and zoom', async () => {
  const id = await openView('long', { fit: null, zoom: 1, page: 1 });
  const mounted = await page.locator('.pv-page').count();
  assert.ok(mounted > 0 && mounted <= 4, `mounted ${mounted}`);
  await hook('navigate', id, 40);
  await until(id, (t) => t.page === 40, 'navigate to 40');
  await page.waitForSelector('.pv-page[data-page-number="40"] canvas');
  assert.equal(await page.locator('.pv-page[data-page-number="1"]').count(), 0);
  // A drawn page far away released its canvas when it left the mounted range.
  assert.ok((await page.locator('.pv-page canvas').count()) <= 4);
  await hook('update', id, { zoom: 1.5, fit: null });
  await page.waitForTimeout(300);
  await hook('unmount');
  // Reopen: the same tab comes back at its page and zoom.
  await hook('open', 'long', '/__fixtures/long.pdf', { id });
  await page.waitForSelector('.pv-page[data-page-number="40"] canvas', { timeout: 20000 });
  const t = await tab(id);
  assert.equal(t.page, 40);
  assert.equal(t.zoom, 1.5);
  const top = (await pageBox(40)).y - (await box('.pv-scroll')).y;
  assert.ok(Math.abs(top - 12) < 2, `page 40 shown at the top (${top})`);
});

test('Document Properties and the slide show', async () => {
  const id = await openView('rich', { page: 1 });
  await page.getByTestId('view-options').click();
  await page.getByRole('menuitem', { name: 'Document Properties' }).click();
  const sheet = page.getByTestId('properties-sheet');
  await sheet.waitFor();
  const text = await sheet.innerText();
  for (const part of ['Rich fixture', 'Pagora Tests', '216 × 279 mm', 'PDF 1.', 'fixture maker']) assert.ok(text.includes(part), `${part} in ${text}`);
  assert.equal((await sheet.boundingBox()).width, 520);
  await page.getByRole('button', { name: 'Done' }).click();
  await sheet.waitFor({ state: 'detached' });

  await page.getByTestId('view-options').click();
  await page.getByRole('menuitem', { name: 'Slide Show' }).click();
  const show = page.getByTestId('slideshow');
  await show.waitFor();
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Space');
  await page.waitForFunction(() => document.querySelector('[data-testid=slideshow]')?.dataset.page === '3');
  await page.keyboard.press('End');
  await page.waitForFunction(() => document.querySelector('[data-testid=slideshow]')?.dataset.page === '8');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Escape');
  await show.waitFor({ state: 'detached' });
  await until(id, (t) => t.page === 7, 'the tab follows the last slide');
});

test('read aloud on a document without text says there is nothing to read', async () => {
  const id = await openView('scan', { page: 1 });
  await page.getByTestId('read-aloud').click();
  await page.waitForFunction(() => window.__pagoraTest.viewer.ui().toast !== null);
  const ui = await hook('ui');
  assert.equal(ui.toast, 'There is no text to read. Run OCR on scanned documents first.');
  assert.equal(ui.readingAloudTabId, null);
  assert.equal(await page.getByTestId('read-aloud').textContent(), 'Read Aloud');
  await hook('closeTab', id);
});
