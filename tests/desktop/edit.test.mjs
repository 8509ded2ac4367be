// Edit mode in the desktop program: a line typed into in place and new text added with the
// program's own fonts (fetched from the program's assets), then shown again by the page view.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDesktop } from './webdriver.mjs';
import { plainPdf } from '../fixtures/view/make.mjs';

const ENTER = '\uE007';
let app;
const dir = mkdtempSync(join(tmpdir(), 'pagora-desktop-edit-'));

after(async () => {
  await app?.close().catch(() => undefined);
  rmSync(dir, { recursive: true, force: true });
});

const textLayer = (s) => s.execute(`return document.querySelector('.pv-page[data-page-number="1"] .pv-text')?.textContent ?? ''`);

test('a line is retyped and new text is added, and the page shows both', async () => {
  writeFileSync(join(dir, 'Letter.pdf'), await plainPdf(1));
  app = await startDesktop({ cwd: dir, args: ['Letter.pdf'] });
  const s = app.session;
  await s.waitFor(async () => (await textLayer(s)).includes('Page 1'), { what: 'page 1 with its text', timeout: 60000 });
  await s.click(await s.find('[data-testid=mode-switcher] [data-mode=edit]'));
  await s.click(await s.waitFor(() => s.find('.ed-tool-select [data-hit=text][aria-label="Page 1"]').catch(() => null), { what: 'the line targets' }));
  // The inspector shows the selected line; Edit Text opens its field.
  await s.waitFor(() => s.execute(`return document.querySelector('[data-testid=edit-inspector-text]') ? true : null`), { what: 'the text inspector' });
  await s.click(await s.find('[data-testid=edit-text-edit]'));
  const field = await s.waitFor(() => s.find('[data-testid=edit-text-field]').catch(() => null), { what: 'the text field' });
  await s.cmd('POST', `/element/${field}/value`, { text: ' of 1' + ENTER });
  await s.waitFor(async () => (await textLayer(s)).includes('Page 1 of 1'), { what: 'the changed line on the page', timeout: 60000 });

  // New text needs the program's Inter face, fetched from its assets.
  await s.click(await s.find('[data-testid=tool-bar] [data-tool=text]'));
  await s.waitFor(() => s.execute(`return document.querySelector('.ed-tool-text') ? true : null`), { what: 'the Text tool' });
  await s.execute(`
    const layer = document.querySelector('.ed-layer[data-page="1"]');
    const box = layer.getBoundingClientRect();
    const at = { clientX: box.left + box.width * 0.2, clientY: box.top + box.height * 0.6, button: 0, bubbles: true, pointerId: 1 };
    layer.dispatchEvent(new PointerEvent('pointerdown', at));
    layer.dispatchEvent(new PointerEvent('pointerup', at));`);
  const added = await s.waitFor(() => s.find('[data-testid=edit-text-field]').catch(() => null), { what: 'the new text field' });
  await s.cmd('POST', `/element/${added}/value`, { text: 'Written in WebKit' + ENTER });
  await s.waitFor(async () => (await textLayer(s)).includes('Written in WebKit'), { what: 'the new text on the page', timeout: 60000 });
  assert.equal(await s.execute(`return document.querySelector('[data-testid=toast]')?.textContent ?? ''`).then((t) => /could not|couldn't be/i.test(t)), false);
});
