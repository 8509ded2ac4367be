// Faults a new user meets in the window, checked where the user sees them: menus that Escape and
// the command palette close, shortcut hints (left to right in Arabic too), what the palette
// reaches, tiles and tools that are not built looking unavailable, search boxes on a justified
// line against poppler's word boxes, turned pages keeping their shape in thumbnails, the floating
// page bar, and tabs of files that failed to open left out of a restored session.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { corpusFile, openApp } from '../lib/browser.mjs';
import { arabicPdf } from '../fixtures/search/make.mjs';

const fixtures = new Map();

let arabicFile;
let scratch;

before(async () => {
  for (const name of ['tracemonkey.pdf', 'rotation.pdf']) fixtures.set(name, readFileSync(corpusFile(name)));
  fixtures.set('notpdf.pdf', Buffer.from('Just some text, not a PDF at all.'));
  // The Arabic fixture also goes to a file, for poppler to read.
  fixtures.set('arabic.pdf', Buffer.from(await arabicPdf()));
  scratch = mkdtempSync(join(tmpdir(), 'pagora-interface-'));
  arabicFile = join(scratch, 'arabic.pdf');
  writeFileSync(arabicFile, fixtures.get('arabic.pdf'));
});

after(() => rmSync(scratch, { recursive: true, force: true }));

async function start({ lang = 'en', viewport } = {}) {
  const app = await openApp({ viewport });
  const { page } = app;
  await page.route('**/__fixtures/*', (route) => {
    const body = fixtures.get(new URL(route.request().url()).pathname.split('/').pop());
    return body ? route.fulfill({ body, contentType: 'application/pdf' }) : route.fulfill({ status: 404 });
  });
  await page.addInitScript((l) => localStorage.setItem('pagora.locale', l), lang);
  await page.goto(app.url('/?pagora-test'));
  await page.waitForFunction(() => window.__pagoraTest?.ready === true);
  return app;
}

async function openTab(page, name, fields = {}) {
  const id = await page.evaluate(
    ([n, f]) => window.__pagoraTest.search.openTab(n, `/__fixtures/${n}`, { navPane: 'thumbnails', zoom: 1, fit: null, ...f }),
    [name, fields],
  );
  await page.waitForSelector('.pv-page[data-page-number="1"] canvas', { timeout: 20000 });
  return id;
}

/** Drops a file on the window, as a user opening it from the file manager would. */
async function dropFile(page, name, bytes) {
  await page.evaluate(
    ([n, data]) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(data)], n, { type: 'application/pdf', lastModified: 1700000000000 }));
      for (const type of ['dragenter', 'dragover', 'drop'])
        document.body.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
    },
    [name, Array.from(bytes)],
  );
}

const menuCount = (page) => page.locator('[role=menu]').count();

for (const lang of ['en', 'ar']) {
  test(`${lang}: Escape closes every menu, and the palette never opens over one; shortcut hints read left to right`, async () => {
    const app = await start({ lang });
    const { page } = app;
    try {
      await openTab(page, 'tracemonkey.pdf');
      const openers = [
        ['View Options', () => page.getByTestId('view-options').click()],
        ['Zoom', () => page.getByTestId('zoom-menu').click()],
        ['Share', () => page.getByTestId('share-menu').click()],
        ['Tools', () => page.getByTestId('tools-menu').click()],
        ['new tab', () => page.getByTestId('tab-new').click()],
        ['tab menu', () => page.getByTestId('tab').first().click({ button: 'right' })],
      ];
      for (const [name, open] of openers) {
        await open();
        assert.equal(await menuCount(page), 1, `${name} opens`);
        await page.keyboard.press('Escape');
        assert.equal(await menuCount(page), 0, `Escape closes ${name}`);
        await open();
        await page.keyboard.press('Control+KeyK');
        await page.getByTestId('palette').waitFor();
        assert.equal(await menuCount(page), 0, `${name} is closed under the palette`);
        await page.keyboard.press('Escape');
        await page.getByTestId('palette').waitFor({ state: 'detached' });
      }

      // Full Screen's chord exists only on macOS; here it is F11.
      await page.getByTestId('view-options').click();
      assert.equal(await page.locator('[role=menuitem][data-id=fullscreen] .ws-menu-hint').textContent(), 'F11');
      await page.keyboard.press('Escape');

      // Hints keep the order of the keys whatever the interface direction: "Ctrl" before ",".
      await page.keyboard.press('Control+KeyK');
      const hint = page.locator('[cmdk-item][data-id=openPrefs] .ws-palette-hint');
      assert.equal(await hint.textContent(), 'Ctrl+,');
      const order = await hint.evaluate((el) => {
        const text = el.firstChild;
        const at = (i) => {
          const range = document.createRange();
          range.setStart(text, i);
          range.setEnd(text, i + 1);
          return range.getBoundingClientRect().left;
        };
        return at(0) < at(text.length - 1);
      });
      assert.ok(order, '"C" is drawn left of ","');
      await page.keyboard.press('Escape');
      // Tooltips isolate the chord the same way.
      const title = await page.getByTestId('zoom-in').getAttribute('title');
      assert.ok(title.endsWith('(\u2066Ctrl++\u2069)'), title);
      assert.deepEqual(app.consoleErrors, []);
    } finally {
      await app.close();
    }
  });
}

test('the palette reaches the view commands and the mode tools; unfinished tiles and tools look unavailable', async () => {
  const app = await start();
  const { page } = app;
  try {
    const tabId = await openTab(page, 'rotation.pdf');
    // Read mode's inspector says nothing about editing tools arriving later.
    assert.doesNotMatch(await page.getByTestId('inspector').textContent(), /later phase/);

    const paletteItems = async (query) => {
      await page.keyboard.press('Control+KeyK');
      await page.keyboard.type(query);
      const items = await page.locator('[cmdk-item]').evaluateAll((els) => els.map((e) => e.dataset.id));
      return items;
    };
    assert.deepEqual((await paletteItems('rotate')).filter((id) => /rotate/i.test(id)), ['rotateLeft', 'rotateRight']);
    await page.keyboard.press('Enter');
    await page.waitForFunction((id) => window.__pagoraTest.search.tab(id).rotation === 270, tabId);
    await page.evaluate((id) => window.__pagoraTest.search.openTab('rotation.pdf', '/__fixtures/rotation.pdf', { id, rotation: 0 }), tabId);

    // In Organize, its own Rotate is there too; its hint names the key this platform uses.
    await page.keyboard.press('Control+Digit4');
    await page.getByTestId('organize-status').waitFor();
    assert.equal(await page.getByTestId('organize-status').textContent(), 'Drag to reorder. Shift-click or Ctrl-click to select several pages.');
    assert.ok((await paletteItems('rotate')).includes('tool-organize-rotate'));
    await page.keyboard.press('Escape');

    // Home with a document open: tiles of features not in this build are marked unavailable and
    // say so; Edit PDF works on the open document instead of asking for a file.
    await page.getByTestId('tab-home').click();
    const tiles = await page
      .locator('[data-testid=home-tools] [data-tool]')
      .evaluateAll((els) => Object.fromEntries(els.map((e) => [e.dataset.tool, e.getAttribute('aria-disabled') !== 'true'])));
    for (const id of ['chat', 'sign', 'scanner', 'portfolio', 'print']) assert.equal(tiles[id], false, `${id} is unavailable`);
    for (const id of ['edit', 'protect', 'compress']) assert.equal(tiles[id], true, `${id} is available`);
    await page.locator('[data-tool=print]').click({ force: true });
    assert.equal(await page.getByTestId('toast').textContent(), 'Print — This tool arrives in a later phase.');
    await page.locator('[data-tool=edit]').click();
    await page.waitForFunction((id) => window.__pagoraTest.search.tab(id)?.mode === 'edit' && document.querySelector(`[data-tab="${id}"].is-active`), tabId);
    assert.deepEqual(app.consoleErrors, []);
  } finally {
    await app.close();
  }
});

test('a search hit covers exactly its word, as poppler places it: a justified English line, Arabic', async () => {
  const app = await start();
  const { page } = app;
  try {
    // Highlight boxes of page 1 in points from the page's left edge (zoom 1: 96/72 pixels a point).
    const hitSpans = () =>
      page.evaluate(() => {
        const pageBox = document.querySelector('.pv-page[data-page-number="1"]').getBoundingClientRect();
        return [...document.querySelectorAll('.pv-page[data-page-number="1"] .pg-search-hitbox')].map((b) => {
          const r = b.getBoundingClientRect();
          return [(r.left - pageBox.left) * 0.75, (r.right - pageBox.left) * 0.75];
        });
      });
    const documents = [
      // Words in the middle and at the end of justified lines of a paper's abstract, one before a comma.
      ['tracemonkey.pdf', corpusFile('tracemonkey.pdf'), ['cheap', 'specialized', 'efficient', 'method']],
      // Arabic letters joined as drawn; poppler lists the word in drawing order.
      ['arabic.pdf', arabicFile, ['المدرسة', 'مهل', 'الكتاب']],
    ];
    for (const [name, file, words] of documents) {
      const tabId = await openTab(page, name);
      const bbox = execFileSync('pdftotext', ['-f', '1', '-l', '1', '-bbox', file, '-'], { encoding: 'utf8' });
      const wordBox = (word) => {
        const drawn = /[\u0600-\u06ff]/.test(word) ? [...word].reverse().join('') : word;
        const m = bbox.match(new RegExp(`<word xMin="([\\d.]+)" yMin="[\\d.]+" xMax="([\\d.]+)" yMax="[\\d.]+">${drawn}</word>`));
        return [Number(m[1]), Number(m[2])];
      };
      await page.keyboard.press('Control+f');
      for (const word of words) {
        await page.locator(`[id="search-${tabId}"]`).fill(word);
        await page.waitForFunction(() => / of /.test(document.querySelector('[data-testid="search-status"]')?.textContent ?? ''), null, { timeout: 10000 });
        const [x1, x2] = wordBox(word);
        const covers = (spans) => spans.some(([a, b]) => Math.abs(a - x1) < 0.75 && Math.abs(b - x2) < 0.75);
        // The boxes are measured again once the page's fonts have loaded.
        let spans = await hitSpans();
        for (let tries = 0; tries < 20 && !covers(spans); tries++) {
          await page.waitForTimeout(100);
          spans = await hitSpans();
        }
        assert.ok(covers(spans), `"${word}" is drawn at ${x1}–${x2}; its highlight boxes are ${JSON.stringify(spans)}`);
      }
    }
  } finally {
    await app.close();
  }
});

test('turned pages keep their shape in the thumbnails and in the Organize grid after undo', async () => {
  const app = await start();
  const { page } = app;
  try {
    // poppler says which pages stand landscape once their rotation is applied.
    const info = execFileSync('pdfinfo', ['-f', '1', '-l', '99', corpusFile('rotation.pdf')], { encoding: 'utf8' });
    const expected = [...info.matchAll(/Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+).*\n.*Page\s+\1 rot:\s+(\d+)/g)].map(([, , w, h, rot]) => {
      const turned = Number(rot) % 180 !== 0;
      return turned ? Number(h) / Number(w) : Number(w) / Number(h);
    });
    assert.ok(expected.some((r) => r > 1) && expected.some((r) => r < 1), 'the file mixes upright and turned pages');
    const ratios = (selector) => page.locator(selector).evaluateAll((els) => els.map((e) => e.offsetWidth / e.offsetHeight));
    const close = (got, label) =>
      expected.forEach((r, i) => assert.ok(Math.abs(got[i] - r) < 0.03, `${label} page ${i + 1}: ${got[i]} against ${r}`));

    // Opened as a user does, so that its edits and undo go through the document's session.
    await page.goto(app.url('/'));
    await page.getByTestId('workspace').waitFor();
    await dropFile(page, 'rotation.pdf', fixtures.get('rotation.pdf'));
    await page.waitForFunction((n) => document.querySelectorAll('.pv-thumb img').length === n, expected.length);
    close(await ratios('.pv-thumb-img'), 'thumbnail');

    await page.keyboard.press('Control+Digit4');
    await page.locator('[data-testid=organize-thumb]').first().click();
    await page.locator('[data-testid=tool-bar] [data-tool=rotate]').click();
    await page.waitForFunction(() => {
      const first = document.querySelector('.og-page');
      return first && first.offsetWidth > first.offsetHeight;
    });
    await page.keyboard.press('Control+KeyZ');
    await page.waitForFunction(() => {
      const first = document.querySelector('.og-page');
      return first && first.offsetWidth < first.offsetHeight;
    });
    close(await ratios('.og-page'), 'grid after undo');
  } finally {
    await app.close();
  }
});

test('the page bar is opaque and toasts stand clear of it; a long name widens its tab and the mode labels stay', async () => {
  const app = await start({ viewport: { width: 1400, height: 820 } });
  const { page } = app;
  try {
    await openTab(page, 'tracemonkey.pdf', { title: 'quarterly-report-for-the-board-2026.pdf' });
    const bar = page.getByTestId('page-toolbar');
    assert.match(await bar.evaluate((el) => getComputedStyle(el).backgroundColor), /^rgb\(\d+, \d+, \d+\)$/, 'no see-through colour');
    // Saving reports in a toast, which must not hide the page bar.
    await page.keyboard.press('Control+KeyS');
    const toast = await page.getByTestId('toast').boundingBox();
    const barBox = await bar.boundingBox();
    assert.ok(toast.y + toast.height <= barBox.y, `toast ${JSON.stringify(toast)} over page bar ${JSON.stringify(barBox)}`);

    await page.keyboard.press('Control+Alt+KeyS'); // sidebar closed: room for the labels
    const tab = await page.getByTestId('tab').boundingBox();
    assert.ok(tab.width > 230, `the tab is ${tab.width} px wide`);
    assert.equal(await page.locator('.ws-tab-title').evaluate((el) => el.scrollWidth > el.clientWidth), false, 'the name is not cut');
    await page.waitForFunction(() => document.querySelectorAll('.ws-mode-label').length === 8);
  } finally {
    await app.close();
  }
});

test('a tab whose file failed to open is not restored with the session', async () => {
  const app = await start();
  const { page } = app;
  try {
    await page.goto(app.url('/'));
    await page.getByTestId('workspace').waitFor();
    await dropFile(page, 'tracemonkey.pdf', fixtures.get('tracemonkey.pdf'));
    await page.waitForSelector('.pv-page[data-page-number="1"] canvas', { timeout: 20000 });
    await dropFile(page, 'notes.pdf', fixtures.get('notpdf.pdf'));
    await page.getByText('pagora couldn\'t open this file').waitFor();
    assert.equal(await page.getByTestId('tab').count(), 2, 'the failed file keeps its tab and message for now');
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('pagora.prefs')).state.tabs.length === 1);
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    assert.deepEqual(await page.getByTestId('tab').evaluateAll((els) => els.map((e) => e.title)), ['tracemonkey.pdf']);
  } finally {
    await app.close();
  }
});
