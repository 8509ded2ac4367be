// The desktop program saves a document opened through its file picker back to disk. (Files from
// the command line save back the same way: launch.test.mjs.)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDesktop } from './webdriver.mjs';

let dir;

before(() => {
  dir = mkdtempSync(join(tmpdir(), 'pagora-desktop-session-'));
});

after(() => {
  rmSync(dir, { recursive: true, force: true });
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
