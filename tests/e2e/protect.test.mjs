// Protect mode's password protection in the real build: the sheet's rules, pending protection written
// into Save a Copy and Save, "Don't Add Protection", and removing the protection of encrypted files
// (after which Redact mode works on them). Outputs are judged by qpdf.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hookedSuite } from '../lib/browser.mjs';
import { bytesOf, findFixture } from '../fixtures/redact/make.mjs';
import { pageTexts, qpdfCheck, recoverableWords, showEncryption } from '../fixtures/redact/recover.mjs';

const suite = hookedSuite('protect', { downloads: true });
const { work } = suite;
let page;
let serial = 0;
const plain = bytesOf(findFixture());

before(async () => ({ page } = await suite.open()));

const hook = (fn, ...args) => page.evaluate(([name, rest]) => window.__pagoraTest.redact[name](...rest), [fn, args]);
const toast = (text) => page.getByTestId('toast').getByText(text, { exact: true }).waitFor();
const stateText = () => page.getByTestId('security-state').textContent();
const currentBytes = async (fileId) => new Uint8Array(Buffer.from(await hook('bytes', fileId), 'base64'));

/** Encrypts with qpdf (AES-256), independently of the program. */
function qpdfEncrypt(bytes, user, owner) {
  const src = join(work, `enc-in-${++serial}.pdf`);
  const out = join(work, `enc-out-${serial}.pdf`);
  writeFileSync(src, bytes);
  execFileSync('qpdf', ['--encrypt', user, owner, '256', '--', src, out]);
  return new Uint8Array(readFileSync(out));
}

/** Opens bytes in a new tab and switches it to Protect mode (unlocking it first when asked). */
async function openInProtect(bytes, { password } = {}) {
  const name = `doc-${++serial}.pdf`;
  await page.setInputFiles('#pagora-file-input', { name, mimeType: 'application/pdf', buffer: Buffer.from(bytes) });
  await page.waitForFunction((n) => window.__pagoraTest.redact.active()?.title === n, name);
  const tab = await hook('active');
  if (password) {
    const form = page.getByTestId('doc-password');
    await form.waitFor();
    await form.getByPlaceholder('Password').fill(password);
    await form.getByRole('button', { name: 'Unlock' }).click();
  }
  await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state === 'ready', tab.fileId);
  await page.locator('[data-testid=mode-switcher] [data-mode=protect]').click();
  await page.locator('[data-testid=security-section]:not([data-state=checking])').waitFor();
  return tab;
}

async function saveCopy(name) {
  const download = page.waitForEvent('download');
  await page.keyboard.press('Control+Shift+S');
  const path = join(work, name);
  await (await download).saveAs(path);
  return new Uint8Array(readFileSync(path));
}

const sheet = () => page.getByTestId('password-sheet');
const error = () => page.getByTestId('password-error');

test('the password sheet tells what is wrong, in order, and Apply waits for a valid choice', async () => {
  await openInProtect(plain);
  assert.equal(await stateText(), 'Not protected');
  await page.getByTestId('security-set').click();
  await sheet().waitFor();
  assert.match(await sheet().textContent(), /Uses AES-256 encryption \(PDF 2\.0\)\. Keep your passwords safe — they can't be recovered\./);
  const apply = page.getByTestId('password-apply');
  assert.equal(await error().textContent(), 'Enter an open password.');
  await page.getByTestId('password-open').fill('secret-a');
  await page.getByTestId('password-open-confirm').fill('secret-b');
  assert.equal(await error().textContent(), "The passwords don't match.");
  assert.equal(await page.getByTestId('password-open-confirm').getAttribute('aria-invalid'), 'true');
  await page.getByTestId('password-open-confirm').fill('secret-a');
  await page.getByTestId('password-perm-on').check();
  assert.equal(await page.getByTestId('password-permission').count(), 8);
  assert.equal(await error().textContent(), 'Enter a permissions password.');
  await page.getByTestId('password-perm').fill('secret-a');
  await page.getByTestId('password-perm-confirm').fill('secret-a');
  assert.equal(await error().textContent(), 'The open and permissions passwords must be different.');
  assert.equal(await apply.isDisabled(), true);
  await page.getByTestId('password-open-on').uncheck();
  await page.getByTestId('password-perm-on').uncheck();
  assert.equal(await error().textContent(), 'Turn on at least one password.');
  await sheet().getByRole('button', { name: 'Cancel' }).click();
  await sheet().waitFor({ state: 'detached' });
  assert.equal(await stateText(), 'Not protected');
});

test('an open password is pending until saved: the copy is AES-256 and opens only with it; "Don\'t Add Protection" changes no bytes', async () => {
  const tab = await openInProtect(plain);
  const before = await currentBytes(tab.fileId);
  await page.getByTestId('tool-bar').locator('[data-tool=password]').click();
  await page.getByTestId('password-open').fill('open-sesame');
  await page.getByTestId('password-open-confirm').fill('open-sesame');
  await page.getByTestId('password-apply').click();
  await toast('Protection will be applied when you save.');
  assert.equal(await stateText(), 'Protection will be added on save');
  assert.equal(await hook('dirty', tab.fileId), true);

  const copy = await saveCopy('open.pdf');
  assert.throws(() => qpdfCheck(copy), /password/);
  assert.throws(() => qpdfCheck(copy, 'wrong'), /password/);
  assert.match(qpdfCheck(copy, 'open-sesame'), /No syntax or stream encoding errors/);
  const report = showEncryption(copy, 'open-sesame');
  assert.match(report, /R = 6/);
  assert.match(report, /file encryption method: AESv3/);
  assert.doesNotMatch(report, /not allowed/);
  // the document itself is not encrypted: the protection is applied to what is written
  assert.deepEqual(await currentBytes(tab.fileId), before);

  await page.getByTestId('security-cancel-pending').click();
  assert.equal(await stateText(), 'Not protected');
  assert.equal(await hook('security', tab.fileId), null);
  assert.deepEqual(await currentBytes(tab.fileId), before);
});

test('a permissions password with printing and copying: every save writes P with bits 4 and 16 of the eight', async () => {
  const tab = await openInProtect(plain);
  // the handle a picker would have given: a file of the origin's private file system
  await page.evaluate((id) => window.__pagoraTest.storage.putOpfsHandle(id, 'perm.pdf'), tab.fileId);
  await page.getByTestId('security-set').click();
  await page.getByTestId('password-open-on').uncheck();
  await page.getByTestId('password-perm-on').check();
  await page.getByTestId('password-perm').fill('owner-only');
  await page.getByTestId('password-perm-confirm').fill('owner-only');
  for (const key of ['printHighQuality', 'modify', 'annotate', 'fillForms', 'assemble', 'accessibility']) {
    await page.locator(`[data-testid=password-permission][data-permission=${key}]`).uncheck();
  }
  await page.getByTestId('password-apply').click();
  await toast('Protection will be applied when you save.');

  // "Change Password…" shows what is pending
  await page.getByTestId('security-change').click();
  assert.equal(await page.getByTestId('password-open-on').isChecked(), false);
  assert.equal(await page.getByTestId('password-perm-on').isChecked(), true);
  const allowed = await page.locator('[data-testid=password-permission]:checked').evaluateAll((els) => els.map((e) => e.dataset.permission));
  assert.deepEqual(allowed, ['print', 'copy']);
  await sheet().getByRole('button', { name: 'Cancel' }).click();

  for (const round of [1, 2]) {
    await page.keyboard.press('Control+s');
    await toast('Saved');
    // The file is read once the browser has swapped the written copy in; the toast of this save
    // must be gone before the next one, or the next round would read before its own save ends.
    const written = await page.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      for (let attempt = 0; ; attempt++) {
        try {
          const file = await (await root.getFileHandle('perm.pdf')).getFile();
          return [...new Uint8Array(await file.arrayBuffer())];
        } catch (err) {
          if (err.name !== 'NotFoundError' || attempt >= 50) throw err;
          await new Promise((r) => setTimeout(r, 100));
        }
      }
    });
    await page.getByTestId('toast').getByText('Saved', { exact: true }).waitFor({ state: 'hidden', timeout: 15000 });
    const bytes = new Uint8Array(written);
    const report = showEncryption(bytes);
    const p = Number(/P = (-?\d+)/.exec(report)[1]) >>> 0;
    assert.equal(p & 3900, 4 | 16, `save ${round}`);
    assert.match(report, /R = 6/);
    assert.match(qpdfCheck(bytes), /No syntax or stream encoding errors/);
    // saving leaves the protection pending for the next save
    assert.equal(await stateText(), 'Protection will be added on save');
  }
});

test('an encrypted document: Redact refuses it, a wrong password keeps it protected, the permissions password removes the protection', async () => {
  const locked = qpdfEncrypt(plain, '', 'perm-pw');
  const tab = await openInProtect(locked);
  assert.equal(await stateText(), 'Protected');
  assert.match(await page.getByTestId('security-section').textContent(), /Enter the permissions password to remove protection and edit\./);

  // Redact mode cannot change it: the message says why, the marks stay
  await page.locator('[data-testid=mode-switcher] [data-mode=redact]').click();
  const layer = page.locator('[data-testid=redact-layer][data-page="1"]');
  await layer.waitFor();
  const box = await layer.boundingBox();
  await page.mouse.move(box.x + box.width * 0.1, box.y + box.height * 0.08);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.4, box.y + box.height * 0.14, { steps: 4 });
  await page.mouse.up();
  await page.getByTestId('redact-apply').click();
  await page.getByTestId('redact-confirm-apply').click();
  await toast('This document is password protected. Remove security in Protect mode to edit it.');
  assert.equal((await hook('marks', tab.fileId)).length, 1);
  await page.getByTestId('redact-confirm').waitFor({ state: 'detached' });

  await page.locator('[data-testid=mode-switcher] [data-mode=protect]').click();
  const field = page.getByTestId('security-remove-password');
  const remove = page.getByTestId('security-remove');
  assert.equal(await remove.isDisabled(), true);
  await field.fill('not-it');
  await remove.click();
  await page.getByTestId('toast').waitFor();
  assert.match(await page.getByTestId('toast').textContent(), /^(Incorrect password|Could not remove the password\.)$/);
  assert.equal(await stateText(), 'Protected');

  await field.fill('perm-pw');
  await remove.click();
  await toast('Protection removed. Save to keep the change.');
  await page.getByTestId('security-state').getByText('Not protected').waitFor();
  assert.equal(await field.count(), 0);
  assert.match(showEncryption(await currentBytes(tab.fileId)), /File is not encrypted/);

  // now the marks apply
  await page.locator('[data-testid=mode-switcher] [data-mode=redact]').click();
  await page.getByTestId('redact-apply').click();
  await page.getByTestId('redact-confirm-apply').click();
  await toast('1 areas redacted');
  const redacted = await currentBytes(tab.fileId);
  assert.deepEqual(recoverableWords(redacted, ['Bravo']), []);
  assert.match(pageTexts(redacted)[1], /Page 2/);
});

test('a document with an open password: the open password alone cannot remove the protection', async () => {
  const locked = qpdfEncrypt(plain, 'open-pw', 'perm-pw');
  const tab = await openInProtect(locked, { password: 'open-pw' });
  assert.equal(await stateText(), 'Protected');
  const field = page.getByTestId('security-remove-password');
  await field.fill('open-pw');
  await page.getByTestId('security-remove').click();
  await toast('Could not remove the password.');
  assert.equal(await stateText(), 'Protected');
  await field.fill('perm-pw');
  await page.getByTestId('security-remove').click();
  await toast('Protection removed. Save to keep the change.');
  assert.match(showEncryption(await currentBytes(tab.fileId)), /File is not encrypted/);
});
