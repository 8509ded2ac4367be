// The desktop program opens the launch file as a document tab and saves it into the library
// (a file from the command line has no file handle to write back to).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDesktop } from './webdriver.mjs';

let dir;
let app;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'pagora-desktop-session-'));
  copyFileSync(new URL('../fixtures/session/report.pdf', import.meta.url), join(dir, 'Quarterly Report.pdf'));
  app = await startDesktop({ cwd: dir, args: ['Quarterly Report.pdf'] });
});

after(async () => {
  if (app) await app.close();
  rmSync(dir, { recursive: true, force: true });
});

test('the launch file opens in a tab titled with its name, and saving keeps it in the library', async () => {
  const s = app.session;
  await s.waitFor(
    () => s.execute(`return [...document.querySelectorAll('[data-testid=tab]')].map((t) => t.textContent).join('|')`),
    { what: 'a document tab' },
  );
  const titles = await s.execute(
    `return [...document.querySelectorAll('[data-testid=tab] .ws-tab-title')].map((t) => t.textContent)`,
  );
  assert.deepEqual(titles, ['Quarterly Report.pdf']);
  // mod+S on the document
  await s.execute(`document.body.dispatchEvent(new KeyboardEvent('keydown',
    { key: 's', code: 'KeyS', ctrlKey: true, bubbles: true, cancelable: true }))`);
  const toast = await s.waitFor(
    () => s.execute(`const t = document.querySelector('[data-testid=toast]'); return t && t.textContent`),
    { what: 'the save message' },
  );
  assert.equal(toast, 'Saved in pagora. Use Share › Save a Copy to export the file.');
});
