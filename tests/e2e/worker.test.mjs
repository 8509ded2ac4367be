// The processing worker in the real build: Organize's whole-document rewrites of a 500-page
// document run there (the window keeps answering while they run), and their results are right.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hookedSuite } from '../lib/browser.mjs';
import { numberedPdf } from '../fixtures/organize/make.mjs';

const suite = hookedSuite('worker');
const { work } = suite;
let page;

before(async () => ({ page } = await suite.open()));

const hook = (area, fn, ...args) => page.evaluate(([a, name, rest]) => window.__pagoraTest[a][name](...rest), [area, fn, args]);

test('reversing 500 pages in Organize runs in the processing worker while the window keeps answering', async () => {
  const bytes = Buffer.from(await numberedPdf({ pages: 500, title: 'Long' }));
  await page.setInputFiles('#pagora-file-input', { name: 'long.pdf', mimeType: 'application/pdf', buffer: bytes });
  await page.waitForFunction(() => window.__pagoraTest.organize.active()?.title === 'long.pdf');
  const tab = await hook('organize', 'active');
  await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state === 'ready', tab.fileId, { timeout: 120000 });
  await page.locator('[data-testid=mode-switcher] [data-mode=organize]').click();
  await page.getByTestId('organize-grid').waitFor();

  const rewrites = await hook('jobs', 'runs', 'rebuildPages');
  await page.getByTestId('organize-reverse').click();
  // The interface thread answers while the rewrite is still pending in the worker.
  await page.waitForFunction(() => window.__pagoraTest.jobs.pending() > 0);
  await page.getByTestId('organize-working').waitFor();
  await page.waitForFunction(
    ([id, n]) => window.__pagoraTest.jobs.pending() === 0 && window.__pagoraTest.session.pastLength(id) === 1 && window.__pagoraTest.jobs.runs('rebuildPages') === n + 1,
    [tab.fileId, rewrites],
    { timeout: 240000 },
  );
  const path = join(work, 'reversed.pdf');
  writeFileSync(path, Buffer.from(await hook('organize', 'bytes', tab.fileId), 'base64'));
  execFileSync('qpdf', ['--check', path]);
  const first = execFileSync('pdftotext', ['-f', '1', '-l', '1', path, '-']).toString();
  const last = execFileSync('pdftotext', ['-f', '500', '-l', '500', path, '-']).toString();
  assert.match(first, /Page 500/);
  assert.match(last, /Page 1\b/);
});
