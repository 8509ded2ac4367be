// Digital IDs and signatures in the real build: an ID created in the sheet signs the open document
// visibly where the page is clicked, the Signatures pane reports it, a second (invisible) signature
// with an ID made by OpenSSL keeps the first verifiable. Signed files are judged by poppler's pdfsig
// and qpdf, exported IDs by openssl pkcs12.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hookedSuite } from '../lib/browser.mjs';
import { bytesOf, findFixture, rawPdf } from '../fixtures/redact/make.mjs';
import { openssl, pdfsigReport, qpdfCheck } from '../fixtures/sign/tools.mjs';

const suite = hookedSuite('sign', { downloads: true });
const { work } = suite;
let page;
let tab;
const plain = bytesOf(findFixture());

before(async () => ({ page } = await suite.open()));

const hook = (fn, ...args) => page.evaluate(([name, rest]) => window.__pagoraTest.sign[name](...rest), [fn, args]);
const toast = (text) => page.getByTestId('toast').getByText(text, { exact: true }).waitFor();
const sheet = () => page.getByTestId('sign-sheet');
const stored = async () => new Uint8Array(Buffer.from(await hook('bytes', tab.fileId), 'base64'));

async function openSignatures() {
  await page.getByRole('tab', { name: 'Signatures' }).click();
  await page.getByTestId('signatures-checking').waitFor({ state: 'detached' });
}

test('a new document: the Protect inspector offers a digital signature, the pane lists no signature', async () => {
  await page.setInputFiles('#pagora-file-input', { name: 'contract.pdf', mimeType: 'application/pdf', buffer: Buffer.from(plain) });
  await page.waitForFunction(() => window.__pagoraTest.sign.active()?.title === 'contract.pdf');
  tab = await hook('active');
  await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state === 'ready', tab.fileId);
  await page.locator('[data-testid=mode-switcher] [data-mode=protect]').click();
  await page.locator('[data-testid=sign-digital]:not([disabled])').waitFor();
  await openSignatures();
  assert.match(await page.getByTestId('signatures-empty').textContent(), /No signatures.*Signature fields in this document will appear here\./);
});

test('the pane lists unsigned signature fields, and a signature whose contents are no CMS as not verifiable', async () => {
  const page1 = (annots) => `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [${annots}] >>`;
  const unsigned = rawPdf([
    '<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    page1('4 0 R'),
    '<< /Type /Annot /Subtype /Widget /FT /Sig /T (Approval) /Rect [20 20 220 76] /F 4 /P 3 0 R >>',
  ]);
  const garbage = rawPdf([
    '<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    page1('4 0 R'),
    '<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /V 5 0 R /Rect [0 0 0 0] /F 132 /P 3 0 R >>',
    `<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 30] /Contents <${'0badc0de'.repeat(16)}> >>`,
  ]);
  const openTab = async (name, text) => {
    await page.setInputFiles('#pagora-file-input', { name, mimeType: 'application/pdf', buffer: Buffer.from(text, 'latin1') });
    await page.waitForFunction((n) => window.__pagoraTest.sign.active()?.title === n, name);
    const opened = await hook('active');
    await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state === 'ready', opened.fileId);
  };
  await openTab('unsigned.pdf', unsigned);
  await openSignatures();
  assert.match(await page.getByTestId('signature-fields').textContent(), /Approval.*Unsigned signature field · Page 1/);
  await openTab('garbage.pdf', garbage);
  await openSignatures();
  const item = page.getByTestId('signature');
  assert.equal(await item.getAttribute('data-verdict'), 'unsupported');
  assert.match(await item.textContent(), /This signature can't be verified here\..+Signed by —/);
  assert.notEqual(await page.getByTestId('signature-error').textContent(), '');
  // Back to the document being signed.
  await page.locator('[data-testid=tab]', { hasText: 'contract.pdf' }).click();
  await page.waitForFunction((id) => window.__pagoraTest.sign.active()?.fileId === id, tab.fileId);
});

test('creating an ID: 4 characters at least, confirmed; it is stored, selected and its password kept for signing', async () => {
  await page.getByTestId('sign-digital').click();
  const create = page.getByTestId('sign-create');
  await create.waitFor();
  const button = page.getByTestId('sign-create-id');
  await page.getByTestId('sign-name').fill('Ada Lovelace');
  await page.getByTestId('sign-email').fill('ada@example.org');
  await page.getByTestId('sign-new-password').fill('abc');
  await page.getByTestId('sign-new-confirm').fill('abc');
  assert.equal(await button.isDisabled(), true, 'a 3-character password');
  await page.getByTestId('sign-new-password').fill('abcd');
  assert.equal(await page.getByTestId('sign-new-confirm').getAttribute('aria-invalid'), 'true');
  assert.equal(await button.isDisabled(), true, 'confirmation differs');
  await page.getByTestId('sign-new-confirm').fill('abcd');
  await button.click();
  await toast('Digital ID created');
  assert.deepEqual(await hook('idNames'), ['Ada Lovelace']);
  const row = page.getByTestId('sign-id');
  assert.match(await row.textContent(), /Ada Lovelace.*ada@example\.org · Issuer: Ada Lovelace · Expires /);
  assert.equal(await row.getByRole('radio').isChecked(), true);
  assert.equal(await page.getByTestId('sign-password').inputValue(), 'abcd');
});

test('the exported ID opens in openssl pkcs12 with its password, and only with it', async () => {
  const download = page.waitForEvent('download');
  await page.getByTestId('sign-export').click();
  const file = await download;
  assert.equal(file.suggestedFilename(), 'Ada Lovelace.p12');
  const path = join(work, 'exported.p12');
  await file.saveAs(path);
  const certs = openssl(work, ['pkcs12', '-in', path, '-passin', 'pass:abcd', '-nokeys', '-info']);
  assert.match(certs, /subject=.*CN\s*=\s*Ada Lovelace/);
  assert.match(certs, /Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048/);
  assert.throws(() => openssl(work, ['pkcs12', '-in', path, '-passin', 'pass:abce', '-nokeys']));
});

test('a wrong password keeps the sheet open with its error; the right one places a visible signature where clicked', async () => {
  await page.getByTestId('sign-password').fill('wrong');
  await page.getByTestId('sign-reason').fill('Approved');
  await page.getByTestId('sign-place').click();
  assert.equal(await page.getByTestId('sign-error').textContent(), 'Wrong password for this Digital ID.');
  assert.equal(await hook('placing'), null);
  await page.getByTestId('sign-password').fill('abcd');
  await page.getByTestId('sign-place').click();
  await toast('Click or drag on the page to place the signature. Press Esc to cancel.');
  await sheet().waitFor({ state: 'detached' });
  assert.equal(await hook('placing'), 'digital');

  // Escape ends a placement; a new one is asked for the same way.
  await page.keyboard.press('Escape');
  assert.equal(await hook('placing'), null);
  await page.getByTestId('sign-digital').click();
  await page.getByTestId('sign-password').fill('abcd');
  await page.getByTestId('sign-reason').fill('Approved');
  await page.getByTestId('sign-place').click();

  const layer = page.locator('[data-testid=sign-place-layer][data-page="1"]');
  await layer.hover({ position: { x: 150, y: 120 } });
  await page.getByTestId('sign-preview').waitFor();
  // A press with a drag of a few pixels places the default box centred on the press.
  const box = await layer.boundingBox();
  await page.mouse.move(box.x + 150, box.y + 120);
  await page.mouse.down();
  await page.mouse.move(box.x + 153, box.y + 122);
  await page.mouse.up();
  await toast('Signed and saved');
  assert.equal(await hook('dirty', tab.fileId), false);
  assert.equal(await hook('pastLength', tab.fileId), 0);

  const signed = await stored();
  const [report, ...more] = pdfsigReport(work, signed);
  assert.equal(more.length, 0);
  assert.deepEqual({ valid: report.valid, total: report.total, signer: report.signer }, { valid: true, total: true, signer: 'Ada Lovelace' });
  assert.match(qpdfCheck(work, signed), /No syntax or stream encoding errors/);
  // The widget is the 200 × 56-point box centred on the press (page scale read from the layer).
  const rect = /\/Subtype\s*\/Widget[^]*?\/Rect\s*\[\s*([\d.\s-]+)\]/.exec(Buffer.from(signed).toString('latin1'));
  const [x1, y1, x2, y2] = rect[1].trim().split(/\s+/).map(Number);
  assert.ok(Math.abs(x2 - x1 - 200) < 0.5 && Math.abs(y2 - y1 - 56) < 0.5, `widget ${rect[1]}`);
});

test('the Signatures pane reports the signature: valid, who signed, why, the unverified identity', async () => {
  await openSignatures();
  const item = page.getByTestId('signature');
  assert.equal(await item.count(), 1);
  assert.equal(await item.getAttribute('data-verdict'), 'valid');
  const text = await item.textContent();
  assert.match(text, /Signature is valid.*Signed by Ada Lovelace.* · Approved.*Signer's identity is not verified \(self-signed or untrusted certificate\)\./);
  await item.getByText('Certificate details').click();
  assert.match(await item.textContent(), /adbe\.pkcs7\.detached/);
});

test('importing: a file that is no ID and a wrong password are refused; an OpenSSL export is stored unchanged', async () => {
  openssl(work, ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', join(work, 'b.key'), '-out', join(work, 'b.pem'), '-subj', '/CN=Bruno Otero/O=Otero SL', '-days', '30']);
  openssl(work, ['pkcs12', '-export', '-inkey', join(work, 'b.key'), '-in', join(work, 'b.pem'), '-out', join(work, 'b.p12'), '-passout', 'pass:s3cret']);
  const p12 = readFileSync(join(work, 'b.p12'));

  await page.getByTestId('sign-digital').click();
  await sheet().waitFor();
  const offer = async (name, buffer, password) => {
    await page.setInputFiles('[data-testid=sign-import-file]', { name, mimeType: 'application/x-pkcs12', buffer });
    await page.getByTestId('sign-import-password').fill(password);
    await page.getByTestId('sign-import-password').press('Enter');
  };
  await offer('notes.p12', Buffer.from('not a Digital ID'), 'x');
  await toast('Wrong password for this Digital ID.');
  await offer('bruno.p12', p12, 'wrong');
  await page.getByTestId('toast').getByText('Wrong password for this Digital ID.', { exact: true }).first().waitFor();
  assert.deepEqual(await hook('idNames'), ['Ada Lovelace']);
  await offer('bruno.p12', p12, 's3cret');
  await page.getByTestId('sign-import-row').waitFor({ state: 'detached' });
  assert.deepEqual(await hook('idNames'), ['Ada Lovelace', 'Bruno Otero']);
  assert.equal(await page.getByTestId('sign-id').nth(1).getByRole('radio').isChecked(), true);
  assert.equal(await page.getByTestId('sign-password').inputValue(), 's3cret');
  // The record holds the file as it was given, byte for byte.
  const download = page.waitForEvent('download');
  await page.getByTestId('sign-export').nth(1).click();
  const path = join(work, 'again.p12');
  await (await download).saveAs(path);
  assert.deepEqual(readFileSync(path), p12);
});

test('a second, invisible signature: both verify, the first reports the signature added after it', async () => {
  await page.getByTestId('sign-invisible').check();
  await page.getByTestId('sign-place').click();
  await toast('Signed and saved');
  const reports = pdfsigReport(work, await stored());
  assert.deepEqual(
    reports.map((r) => [r.signer, r.valid, r.total]),
    [
      ['Ada Lovelace', true, false],
      ['Bruno Otero', true, true],
    ],
  );
  await openSignatures();
  const items = page.getByTestId('signature');
  await page.waitForFunction(() => document.querySelectorAll('[data-testid=signature]').length === 2);
  assert.deepEqual(await items.evaluateAll((els) => els.map((e) => e.getAttribute('data-verdict'))), ['modified', 'valid']);
  assert.match(await items.nth(0).textContent(), /Document changed after signing.*Signed by Ada Lovelace.*Added after signing: another signature/);
  assert.match(await items.nth(1).textContent(), /Signature is valid.*Signed by Bruno Otero/);
});

test('placing from the keyboard: the page layer takes the focus, arrow keys move the box, Enter signs', async () => {
  await page.getByTestId('sign-digital').click();
  await page.getByTestId('sign-id').nth(0).getByRole('radio').check();
  await page.getByTestId('sign-password').fill('abcd');
  await page.getByTestId('sign-invisible').uncheck();
  await page.getByTestId('sign-password').press('Enter');
  await page.waitForFunction(() => document.activeElement?.dataset?.testid === 'sign-place-layer');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await toast('Signed and saved');
  const reports = pdfsigReport(work, await stored());
  assert.deepEqual(
    reports.map((r) => [r.signer, r.valid, r.total, r.field]),
    [
      ['Ada Lovelace', true, false, 'Signature1'],
      ['Bruno Otero', true, false, 'Signature2'],
      ['Ada Lovelace', true, true, 'Signature3'],
    ],
  );
});

test('deleting an ID removes it from the list and the store at once', async () => {
  await page.getByTestId('sign-digital').click();
  await page.getByTestId('sign-delete').nth(1).click();
  assert.deepEqual(await hook('idNames'), ['Ada Lovelace']);
  await page.keyboard.press('Escape');
  await sheet().waitFor({ state: 'detached' });
  assert.deepEqual(await hook('storedIdNames'), ['Ada Lovelace']);
});

test('a password pending or in force takes the digital signature away; an encrypted file’s signatures are read with its password', async () => {
  const signed = await stored();
  const open = async (name, bytes, password) => {
    await page.setInputFiles('#pagora-file-input', { name, mimeType: 'application/pdf', buffer: Buffer.from(bytes) });
    await page.waitForFunction((n) => window.__pagoraTest.sign.active()?.title === n, name);
    const opened = await hook('active');
    if (password) {
      const form = page.getByTestId('doc-password');
      await form.getByPlaceholder('Password').fill(password);
      await form.getByRole('button', { name: 'Unlock' }).click();
    }
    await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state === 'ready', opened.fileId);
    await page.locator('[data-testid=mode-switcher] [data-mode=protect]').click();
    await page.locator('[data-testid=security-section]:not([data-state=checking])').waitFor();
    return opened;
  };

  await open('pending.pdf', plain);
  await page.getByTestId('tool-bar').locator('[data-tool=password]').click();
  await page.getByTestId('password-open').fill('open-sesame');
  await page.getByTestId('password-open-confirm').fill('open-sesame');
  await page.getByTestId('password-apply').click();
  await page.locator('[data-testid=sign-digital][disabled]').waitFor();
  assert.equal(
    await page.getByTestId('sign-blocked').textContent(),
    "Cancel the pending password before signing. A signed file can't be encrypted afterwards without breaking the signature.",
  );

  // Encrypting rewrites the file, so the signature no longer matches its bytes: read, and invalid.
  const src = join(work, 'signed.pdf');
  const out = join(work, 'signed-encrypted.pdf');
  writeFileSync(src, signed);
  execFileSync('qpdf', ['--encrypt', 'user-pw', 'owner-pw', '256', '--', src, out]);
  await open('encrypted.pdf', readFileSync(out), 'user-pw');
  await page.locator('[data-testid=sign-digital][disabled]').waitFor();
  await openSignatures();
  assert.deepEqual(await page.getByTestId('signature').evaluateAll((els) => els.map((e) => e.getAttribute('data-verdict'))), ['invalid', 'invalid', 'invalid']);
});

test('comments not yet saved are written in before signing, and nothing is left to undo past the signature', async () => {
  await page.setInputFiles('#pagora-file-input', { name: 'commented.pdf', mimeType: 'application/pdf', buffer: Buffer.from(plain) });
  await page.waitForFunction(() => window.__pagoraTest.sign.active()?.title === 'commented.pdf');
  tab = await hook('active');
  await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state === 'ready', tab.fileId);
  await page.locator('[data-testid=mode-switcher] [data-mode=comment]').click();
  await page.locator('[data-testid=tool-bar] [data-tool=note]').click();
  // The page's comment layer is drawn once the page is; a click before then lands on the bare page.
  const live = page.locator('.pv-page[data-page-number="1"] [data-testid=comment-overlay] .cm-live');
  await live.and(page.locator('[style*="crosshair"]')).waitFor();
  const box = await page.locator('.pv-page[data-page-number="1"]').boundingBox();
  await page.mouse.click(box.x + box.width * 0.2, box.y + box.height * 0.3);
  await page.getByTestId('comment-contents').waitFor();
  await page.keyboard.type('Look here');
  await page.waitForFunction((id) => window.__pagoraTest.sign.annots(id) === 1, tab.fileId);

  await page.locator('[data-testid=mode-switcher] [data-mode=protect]').click();
  await page.getByTestId('sign-digital').click();
  await page.getByTestId('sign-password').fill('abcd');
  await page.getByTestId('sign-invisible').check();
  await page.getByTestId('sign-place').click();
  await toast('Signed and saved');
  assert.deepEqual([await hook('annots', tab.fileId), await hook('pastLength', tab.fileId), await hook('dirty', tab.fileId)], [0, 0, false]);
  const signed = await stored();
  assert.deepEqual(
    pdfsigReport(work, signed).map((r) => [r.signer, r.valid, r.total]),
    [['Ada Lovelace', true, true]],
  );
  const path = join(work, 'commented.pdf');
  writeFileSync(path, signed);
  const json = execFileSync('qpdf', ['--json', path], { encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.match(json, /"\/Subtype": "\/Text"/);
  assert.match(json, /Look here/);
});
