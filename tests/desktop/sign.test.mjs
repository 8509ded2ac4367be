// Digital signatures in the desktop program: an ID made with WebKit's own key generator signs the
// document opened from the command line where the page is clicked, and the signed file is written
// back to that file on disk, where poppler's pdfsig finds the signature valid over the whole file.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { keepShot, startDesktop } from './webdriver.mjs';
import { plainPdf } from '../fixtures/view/make.mjs';
import { pdfsigReport } from '../fixtures/sign/tools.mjs';

let app;
const dir = mkdtempSync(join(tmpdir(), 'pagora-desktop-sign-'));

after(async () => {
  await app?.close().catch(() => undefined);
  rmSync(dir, { recursive: true, force: true });
});

test('an ID is created, the launched file is signed visibly and saved to disk, and the pane reports it valid', async () => {
  const path = join(dir, 'Contract.pdf');
  writeFileSync(path, await plainPdf(2));
  app = await startDesktop({ cwd: dir, args: ['Contract.pdf'] });
  const s = app.session;
  const found = (css) => s.waitFor(() => s.find(css).catch(() => null), { what: css, timeout: 60000 });
  const type = async (css, text) => s.cmd('POST', `/element/${await found(css)}/value`, { text });
  const toast = (text) => s.waitFor(() => s.execute(`return [...document.querySelectorAll('[data-testid=toast]')].some((t) => t.textContent === arguments[0])`, text), { what: text, timeout: 60000 });

  await found('.pv-page[data-page-number="1"] .pv-text');
  await s.click(await found('[data-testid=mode-switcher] [data-mode=protect]'));
  await s.click(await found('[data-testid=sign-digital]:not([disabled])'));
  await type('[data-testid=sign-name]', 'Desktop Signer');
  await type('[data-testid=sign-new-password]', 'secret');
  await type('[data-testid=sign-new-confirm]', 'secret');
  await s.click(await found('[data-testid=sign-create-id]:not([disabled])'));
  await toast('Digital ID created');
  await type('[data-testid=sign-reason]', 'Agreed');
  await s.click(await found('[data-testid=sign-place]:not([disabled])'));
  await s.click(await found('[data-testid=sign-place-layer][data-page="1"]'));
  await toast('Signed and saved');
  await keepShot(s, 'sign-signed');

  const [report, ...more] = pdfsigReport(dir, new Uint8Array(readFileSync(path)));
  assert.equal(more.length, 0);
  assert.deepEqual({ valid: report.valid, total: report.total, signer: report.signer }, { valid: true, total: true, signer: 'Desktop Signer' });

  await s.click(await found('[role=tab][aria-label=Signatures]'));
  const verdict = await s.waitFor(() => s.execute(`return document.querySelector('[data-testid=signature]')?.dataset.verdict ?? null`), { what: 'the verified signature' });
  assert.equal(verdict, 'valid');
  await keepShot(s, 'sign-pane');
});
