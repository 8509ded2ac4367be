import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { openApp, openHookedApp } from '../lib/browser.mjs';

const require = createRequire(import.meta.url);
const { PDFDocument } = require('pdf-lib');

async function pdfBytes(pages = 2) {
  const doc = await PDFDocument.create();
  for (let i = 0; i < pages; i++) doc.addPage([300, 400]);
  return Array.from(await doc.save());
}

async function start(options) {
  const app = await openApp(options);
  await app.page.goto(app.url('/'));
  await app.page.getByTestId('workspace').waitFor();
  return app;
}

test('first start shows the home screen with the default appearance', async () => {
  const app = await start();
  try {
    const { page } = app;
    await page.getByTestId('home').waitFor();
    assert.equal(await page.getByTestId('tab-strip').count(), 0, 'no tab strip without tabs');
    await page.getByTestId('recent-empty').waitFor();
    const root = await page.evaluate(() => ({
      theme: document.documentElement.dataset.theme,
      accent: document.documentElement.dataset.accent,
      dir: document.documentElement.dir,
      lang: document.documentElement.lang,
    }));
    assert.deepEqual(root, { theme: 'light', accent: 'blue', dir: 'ltr', lang: 'en' });
    const tiles = await page.locator('[data-testid=home-tools] [data-tool]').evaluateAll((els) => els.map((e) => e.dataset.tool));
    assert.deepEqual(tiles, ['edit', 'chat', 'convert', 'ocr', 'translate', 'compress', 'merge', 'split', 'compare', 'protect', 'sign', 'batch', 'create', 'scanner', 'portfolio', 'print']);
    // A tool whose feature is not there yet looks unavailable, and tells so instead of pretending.
    assert.equal(await page.locator('[data-tool=scanner]').getAttribute('aria-disabled'), 'true');
    await page.locator('[data-tool=scanner]').click({ force: true });
    assert.equal(await page.getByTestId('toast').textContent(), 'Scanner — This tool arrives in a later phase.');
    assert.deepEqual(app.consoleErrors, []);
  } finally {
    await app.close();
  }
});

test('a tool registered from a descriptor appears on Home, in the Tools menu and the palette, and goes when removed', async () => {
  const app = await openHookedApp();
  try {
    const { page } = app;
    const tool = { id: 'probe', label: 'tool.probe', description: 'tool.probe.d', icon: 'tools', opens: { sheet: 'probe' } };
    await page.evaluate((d) => {
      window.__pagoraTest.tools.register({
        ...d,
        home: { order: 3.5, tint: 'gray' },
        menu: { order: 0 },
        dictionary: { en: { 'tool.probe': 'Probe', 'tool.probe.d': 'Looks at things.' }, ar: { 'tool.probe': 'مسبار' } },
      });
    }, tool);
    const tiles = () => page.locator('[data-testid=home-tools] [data-tool]').evaluateAll((els) => els.map((e) => e.dataset.tool));
    assert.deepEqual((await tiles()).slice(2, 5), ['convert', 'probe', 'ocr'], 'the tile stands at its order');
    await page.locator('[data-tool=probe]').click();
    const sheet = page.getByTestId('test-sheet-probe');
    await sheet.getByRole('button', { name: 'Close' }).click();
    await sheet.waitFor({ state: 'detached' });

    await page.setInputFiles('#pagora-file-input', { name: 'probe.pdf', mimeType: 'application/pdf', buffer: Buffer.from(await pdfBytes(1)) });
    await page.getByTestId('tab').waitFor();
    await page.getByTestId('tools-menu').click();
    const entries = await page.getByRole('menuitem').allTextContents();
    assert.equal(entries[0], 'Probe…', 'first in the Tools menu by its order');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+KeyK');
    const palette = page.getByTestId('palette');
    await palette.waitFor();
    await page.keyboard.type('probe');
    const item = palette.locator('[cmdk-item][data-id=tool-probe]');
    assert.equal(await item.count(), 1, "in the palette's Tools group");
    assert.match(await item.textContent(), /Looks at things\./);
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });

    await page.evaluate(() => window.__pagoraTest.tools.unregister('probe'));
    await page.getByTestId('tools-menu').click();
    assert.ok(!(await page.getByRole('menuitem').allTextContents()).includes('Probe…'), 'gone from the Tools menu');
    await page.keyboard.press('Escape');
    await page.getByTestId('tab-home').click();
    assert.ok(!(await tiles()).includes('probe'), 'gone from Home');
  } finally {
    await app.close();
  }
});

test('mod+K opens the palette, which filters and runs a command', async () => {
  const app = await start();
  try {
    const { page } = app;
    await page.keyboard.press('Control+KeyK');
    const palette = page.getByTestId('palette');
    await palette.waitFor();
    await page.keyboard.type('toggle sideb');
    const items = await palette.locator('[cmdk-item]').evaluateAll((els) => els.map((e) => e.dataset.id));
    assert.equal(items[0], 'toggleSidebar');
    await page.keyboard.press('Enter');
    await palette.waitFor({ state: 'detached' });
    assert.equal(await page.getByTestId('sidebar').getAttribute('aria-hidden'), 'true');
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('pagora.prefs')).state.sidebarOpen), false);

    await page.keyboard.press('Control+KeyK');
    await page.keyboard.type('zzqqxx');
    await palette.getByText('No results').waitFor();
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });
  } finally {
    await app.close();
  }
});

test('Arabic sets dir="rtl" and mirrors the layout', async () => {
  const app = await start();
  try {
    const { page } = app;
    const box = async (testId) => page.getByTestId(testId).boundingBox();
    const ltrSidebar = await box('sidebar');
    assert.ok(ltrSidebar.x < 10, 'sidebar on the left in English');

    await page.keyboard.press('Control+Comma');
    await page.getByTestId('settings').waitFor();
    await page.getByTestId('pref-language').locator('[data-value=ar]').click();
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ar');
    assert.equal(await page.getByTestId('settings').locator('h2').textContent(), 'الإعدادات');
    await page.keyboard.press('Escape');

    const width = page.viewportSize().width;
    const sidebar = await box('sidebar');
    assert.ok(sidebar.x + sidebar.width > width - 10, 'sidebar on the right in Arabic');
    const search = await box('home-search');
    const openFile = await box('open-file');
    assert.ok(openFile.x < search.x, '"Open File…" at the left end of the title bar');
    assert.equal(await page.evaluate(() => localStorage.getItem('pagora.locale')), 'ar');

    // the language survives a reload and the pre-paint script applies it before the application runs
    await page.reload();
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    await page.getByTestId('home').waitFor();
    const digits = await page.getByTestId('home').textContent();
    assert.doesNotMatch(digits, /[٠-٩]/);
  } finally {
    await app.close();
  }
});

test('theme and accent persist across a reload', async () => {
  const app = await start();
  try {
    const { page } = app;
    await page.getByTestId('open-settings').click();
    await page.getByTestId('pref-theme').locator('[data-value=dark]').click();
    await page.getByTestId('pref-accent').locator('[data-value=green]').click();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    const root = await page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.dataset.accent]);
    assert.deepEqual(root, ['dark', 'green']);
  } finally {
    await app.close();
  }
});

test('dropping a PDF on the window opens it as a tab; mod+W closes it', async () => {
  const app = await start();
  try {
    const { page } = app;
    const bytes = await pdfBytes();
    await page.evaluate((data) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(data)], 'dropped.pdf', { type: 'application/pdf', lastModified: 1700000000000 }));
      const target = document.querySelector('[data-testid=home]');
      for (const type of ['dragenter', 'dragover', 'drop'])
        target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }, bytes);
    const tab = page.getByTestId('tab');
    await tab.waitFor();
    assert.equal(await tab.getAttribute('title'), 'dropped.pdf');
    assert.equal(await page.getByTestId('doc-title').textContent(), 'dropped.pdf');
    // the tab is stored with the session once the dropped file's bytes are stored
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('pagora.prefs')).state.tabs.length === 1);

    // the same file dropped again activates its tab instead of opening a second one
    await page.getByTestId('tab-home').click();
    await page.evaluate((data) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(data)], 'dropped.pdf', { type: 'application/pdf', lastModified: 1700000000000 }));
      document.body.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }, bytes);
    await page.getByTestId('document').waitFor();
    assert.equal(await page.getByTestId('tab').count(), 1);

    // the tab survives a reload; mod+2 switches to Comment and mod+4 to Organize, while mod+8 (AI,
    // not built yet) and its palette entry do nothing; mod+W closes the tab
    await page.reload();
    await page.getByTestId('document').waitFor();
    const mode = () => page.getByTestId('document').getAttribute('data-mode');
    const ai = page.locator('[data-testid=mode-switcher] [data-mode=ai]');
    assert.equal(await ai.isDisabled(), true);
    assert.equal(await ai.getAttribute('title'), 'AI arrives in a later phase.');
    await page.keyboard.press('Control+Digit2');
    assert.equal(await mode(), 'comment');
    await page.keyboard.press('Control+Digit8');
    assert.equal(await mode(), 'comment');
    await page.keyboard.press('Control+Digit4');
    assert.equal(await mode(), 'organize');
    await page.keyboard.press('Control+KeyK');
    await page.keyboard.type('switch to ai');
    const palette = page.getByTestId('palette');
    const item = palette.locator('[cmdk-item][data-id=mode-ai]');
    assert.equal(await item.getAttribute('aria-disabled'), 'true');
    await item.click({ force: true });
    await page.keyboard.press('Enter');
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });
    assert.equal(await mode(), 'organize');
    await page.keyboard.press('Control+KeyW');
    await page.getByTestId('home').waitFor();
    assert.equal(await page.getByTestId('tab').count(), 0);
  } finally {
    await app.close();
  }
});

test('tab groups, unsaved-changes prompt, and undo keys left to text fields', async () => {
  const app = await openApp();
  try {
    const { page } = app;
    await page.goto(app.url('/?pagora-test'));
    await page.waitForFunction(() => window.__pagoraTest?.ready === true);
    const bytes = Buffer.from(await pdfBytes(1));
    await page.setInputFiles('#pagora-file-input', [
      { name: 'a.pdf', mimeType: 'application/pdf', buffer: bytes },
      { name: 'b.pdf', mimeType: 'application/pdf', buffer: Buffer.concat([bytes, Buffer.from('\n')]) },
    ]);
    await page.locator('[data-testid=tab]').nth(1).waitFor();
    const titles = () => page.locator('[data-testid=tab]').evaluateAll((els) => els.map((e) => e.getAttribute('title')));
    assert.deepEqual(await titles(), ['a.pdf', 'b.pdf']);

    // Add to New Group from the tab's menu, then collapse the group of the active tab
    await page.locator('[data-testid=tab][title="b.pdf"]').click({ button: 'right' });
    await page.getByTestId('tab-menu').locator('[data-id=newGroup]').click();
    const chip = page.getByTestId('group-chip');
    assert.equal(await chip.textContent(), 'New Group');
    await chip.click();
    assert.deepEqual(await titles(), ['a.pdf'], 'collapsed group hides its tab');
    assert.equal(await page.getByTestId('doc-title').textContent(), 'a.pdf', 'the tab outside the group became active');
    await chip.click();
    assert.deepEqual(await titles(), ['a.pdf', 'b.pdf']);

    // a change to a.pdf, then mod+Z in the comment-author field leaves the document alone
    await page.locator('[data-testid=tab][title="a.pdf"]').click();
    const fileId = await page.evaluate(() => window.__pagoraTest.session.activeFileId());
    await page.evaluate((id) => window.__pagoraTest.session.addPage(id), fileId);
    assert.equal(await page.evaluate((id) => window.__pagoraTest.session.pastLength(id), fileId), 1);
    await page.keyboard.press('Control+Comma');
    const author = page.getByTestId('pref-author');
    await author.fill('Layla');
    await page.keyboard.press('Control+KeyZ');
    assert.equal(await page.evaluate((id) => window.__pagoraTest.session.pastLength(id), fileId), 1);
    await page.keyboard.press('Escape');

    // closing the changed document asks first; Cancel keeps it, Don't Save closes it
    await page.keyboard.press('Control+KeyW');
    const prompt = page.getByTestId('close-confirm');
    await prompt.waitFor();
    assert.equal(await prompt.locator('h2').textContent(), 'Save changes to “a.pdf”?');
    await prompt.getByRole('button', { name: 'Cancel' }).click();
    await prompt.waitFor({ state: 'detached' });
    assert.deepEqual(await titles(), ['a.pdf', 'b.pdf']);
    await page.keyboard.press('Control+KeyW');
    await prompt.getByRole('button', { name: "Don't Save" }).click();
    await prompt.waitFor({ state: 'detached' });
    assert.deepEqual(await titles(), ['b.pdf']);
    assert.equal(await page.getByTestId('doc-title').textContent(), 'b.pdf');
  } finally {
    await app.close();
  }
});

test('opening and closing files until the recent list is full keeps Home on screen', async () => {
  const app = await start();
  try {
    const { page } = app;
    const bytes = Buffer.from(await pdfBytes(1));
    // One more file than the list holds: each close shows Home with one card more.
    for (let i = 1; i <= 31; i++) {
      await page.setInputFiles('#pagora-file-input', { name: `cycle-${i}.pdf`, mimeType: 'application/pdf', buffer: bytes });
      await page.getByTestId('tab').first().waitFor();
      await page.getByTestId('tab').locator('.ws-tab-close').click();
      await page.getByTestId('recent-list').waitFor();
      assert.equal(await page.getByTestId('recent-card').count(), Math.min(i, 30));
    }
    await page.reload();
    await page.getByTestId('recent-list').waitFor();
    assert.equal(await page.getByTestId('recent-card').count(), 30);
    assert.equal(await page.getByTestId('area-failed').count(), 0);
    assert.deepEqual(app.consoleErrors, []);
  } finally {
    await app.close();
  }
});
