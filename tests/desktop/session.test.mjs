// The desktop program opens the launch file as a document tab and saves it into the library
// (a file from the command line has no file handle to write back to).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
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
  await s.pressMod('s');
  const toast = await s.toast('the save message');
  assert.equal(toast, 'Saved in pagora. Use Share › Save a Copy to export the file.');
});

test('a file opened through the picker is saved back to disk with "Saved"', async () => {
  const docPath = join(dir, 'Picked.pdf');
  copyFileSync(new URL('../fixtures/session/report.pdf', import.meta.url), docPath);
  const picked = await startDesktop({ cwd: dir, env: { PAGORA_TEST_PICKER: JSON.stringify([docPath]) } });
  try {
    const s = picked.session;
    await s.open('pagora://localhost/?pagora-test');
    await s.waitFor(() => s.execute('return window.__pagoraTest && window.__pagoraTest.ready === true'), { what: 'test hooks' });
    await s.execute('window.__pagoraTest.session.useSessionBytes()');
    // mod+O: the host's open picker answers with the file
    await s.pressMod('o');
    const fileId = await s.waitFor(() => s.execute('return window.__pagoraTest.session.activeFileId()'), { what: 'the picked file in a tab' });
    await s.waitFor(() => s.execute('return window.__pagoraTest.session.view(arguments[0]).state === "ready"', fileId), { what: 'the document' });
    assert.equal(await s.addPage(fileId), true);
    await s.pressMod('s');
    const toast = await s.toast('the save message');
    assert.equal(toast, 'Saved');
    execFileSync('qpdf', ['--check', docPath], { stdio: 'pipe' });
    assert.equal(execFileSync('qpdf', ['--show-npages', docPath]).toString().trim(), '3');
  } finally {
    await picked.close();
  }
});
