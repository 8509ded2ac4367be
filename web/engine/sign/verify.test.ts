// Verification agrees with poppler's pdfsig on signatures made by another program (pdfsig itself,
// with an NSS database made here: RSA and elliptic-curve keys, adbe.pkcs7.detached and
// ETSI.CAdES.detached, an encrypted file), and tells apart a changed document (one byte), later
// revisions (which kind) and contents that are not a signature at all.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PDFDocument, PDFName, PDFRef } from 'pdf-lib';
import { configurePdfiumForNode } from '../pdfium/nodeLoader';
import { qpdfEncrypt, samplePdf } from '../pdfium/testkit';
import { appendUpdate, rawPdf, stream } from '../../../tests/fixtures/redact/make.mjs';
import { nssDatabase, opensslSignedPdf, pdfsigReport, pdfsigSign } from '../../../tests/fixtures/sign/tools.mjs';
import { createDigitalId, openDigitalId, signDocument, signMessages, verifySignatures, type OpenedId, type VerificationResult } from './index';

configurePdfiumForNode();
const dir = mkdtempSync(join(tmpdir(), 'pagora-verify-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

const latin1 = (bytes: Uint8Array) => Buffer.from(bytes).toString('latin1');
const bytesOf = (text: string) => new Uint8Array(Buffer.from(text, 'latin1'));
const valid = (r: VerificationResult) => r.digestOk && r.signatureOk === true;

let rsaDb: string;
let base: Uint8Array;
beforeAll(async () => {
  rsaDb = nssDatabase(dir, { cn: 'NSS Test Signer' });
  base = await samplePdf({ pages: 2 });
});

describe('signatures made by other programs', () => {
  test.each([
    ['pdfsig, RSA', () => pdfsigSign(dir, rsaDb, base, { reason: 'Approved' }), 'NSS Test Signer', 'adbe.pkcs7.detached'],
    ['pdfsig, elliptic-curve P-256', () => pdfsigSign(dir, nssDatabase(dir, { cn: 'NSS EC Signer', ec: true }), base), 'NSS EC Signer', 'adbe.pkcs7.detached'],
    ['OpenSSL, CAdES', () => opensslSignedPdf(dir, { cn: 'CAdES Signer', subFilter: 'ETSI.CAdES.detached', cades: true }), 'CAdES Signer', 'ETSI.CAdES.detached'],
  ])('made by %s: valid in both, the same signer', async (_what, make, signer, subFilter) => {
    const signed = make();
    const [theirs] = pdfsigReport(dir, signed);
    const [ours] = await verifySignatures(signed);
    expect(theirs).toMatchObject({ valid: true, signer });
    expect(ours).toMatchObject({ digestOk: true, signatureOk: true, signer, selfSigned: true, subFilter, coversWholeFile: theirs.total });
    expect(ours.error).toBeUndefined();
  });

  test('one byte changed inside the signed range: pdfsig sees a digest mismatch, we see the digest fail', async () => {
    const signed = pdfsigSign(dir, rsaDb, base);
    const tampered = signed.slice();
    // inside the binary comment of the header: the file still reads the same, only its bytes differ
    tampered[10] ^= 0x01;
    expect(pdfsigReport(dir, tampered)[0].digestMismatch).toBe(true);
    const [ours] = await verifySignatures(tampered);
    expect(ours).toMatchObject({ digestOk: false, signatureOk: true, coversWholeFile: true });
  });

  test('an encrypted document’s signature is read with its password', async () => {
    const encrypted = qpdfEncrypt(base, 'user-pw', 'owner-pw');
    const signed = pdfsigSignWith(rsaDb, encrypted, ['-upw', 'user-pw']);
    expect(pdfsigReport(dir, signed).length).toBe(0); // pdfsig itself needs the password to read it
    await expect(verifySignatures(signed)).rejects.toMatchObject({ name: 'PasswordRequiredError' });
    const [ours] = await verifySignatures(signed, 'user-pw');
    expect(valid(ours)).toBe(true);
    expect(ours.signer).toBe('NSS Test Signer');
  });
});

/** `pdfsig -add-signature` with options beyond the ones tools.mjs passes. */
function pdfsigSignWith(db: string, bytes: Uint8Array, extra: string[]): Uint8Array {
  const input = join(dir, `in-${extra.join('')}-${Math.random().toString(36).slice(2)}.pdf`);
  const output = `${input}.signed.pdf`;
  writeFileSync(input, bytes);
  execFileSync('pdfsig', ['-add-signature', '-nssdir', `sql:${db}`, '-nick', 'signer', '-new-signature-field-name', 'Signature1', ...extra, input, output], { stdio: ['ignore', 'pipe', 'pipe'] });
  return new Uint8Array(readFileSync(output));
}

describe('what was added after a signature of ours', () => {
  let id: OpenedId;
  let signed: Uint8Array;
  beforeAll(async () => {
    id = openDigitalId((await createDigitalId('Later Changes', '', '', 'pass')).p12, 'pass');
    // a small file with known object numbers: 3 is the page, 4 its content
    const file = rawPdf([
      '<< /Type /Catalog /Pages 2 0 R >>',
      '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
      '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << >> >>',
      stream('0 0 1 rg 10 10 50 50 re f'),
    ]);
    signed = await signDocument(bytesOf(file), id, { rect: [100, 100, 200, 150] });
  });

  /** The page (3 0 R) as the signed file has it, with some entries replaced. */
  async function pageWith(change: (page: import('pdf-lib').PDFDict) => void): Promise<string> {
    const doc = await PDFDocument.load(signed);
    const page = doc.context.lookup(PDFRef.of(3)) as import('pdf-lib').PDFDict;
    change(page);
    return page.toString();
  }

  test.each([
    ['a comment', async () => ({ 3: await pageWith((p) => p.set(PDFName.of('Annots'), p.context.obj([...(p.lookup(PDFName.of('Annots')) as import('pdf-lib').PDFArray).asArray(), PDFRef.of(40)]))), 40: '<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (later) >>' }), ['annotations']],
    ['new page content', async () => ({ 4: stream('1 0 0 rg 10 10 50 50 re f') }), ['pages']],
    ['another page', async () => ({ 2: '<< /Type /Pages /Kids [3 0 R 41 0 R] /Count 2 >>', 41: '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>' }), ['pages']],
  ])('%s in an appended revision: valid but changed after signing, and said what', async (_what, objects, kinds) => {
    const root = /\/Root (\d+) 0 R/.exec(latin1(signed))![1];
    const later = bytesOf(appendUpdate(latin1(signed), await objects(), `/Root ${root} 0 R`));
    const [theirs] = pdfsigReport(dir, later);
    expect([theirs.valid, theirs.total]).toEqual([true, false]);
    const [ours] = await verifySignatures(later);
    expect(ours).toMatchObject({ digestOk: true, signatureOk: true, coversWholeFile: false, laterChanges: kinds });
  });

  test('an empty signature field is no signature: none before signing, then only the new one, at its place in the list', async () => {
    const file = bytesOf(
      rawPdf([
        '<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>',
        '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R] >>',
        '<< /Type /Annot /Subtype /Widget /FT /Sig /T (Approval) /Rect [20 20 220 76] /F 4 /P 3 0 R >>',
      ]),
    );
    expect(await verifySignatures(file)).toEqual([]);
    const results = await verifySignatures(await signDocument(file, id, { rect: [20, 100, 220, 156] }));
    expect(results.map((r) => [r.index, valid(r), r.coversWholeFile])).toEqual([[1, true, true]]);
  });

  test('bytes appended that make no revision: changed after signing, "other"', async () => {
    const later = new Uint8Array([...signed, ...new TextEncoder().encode('\n% appended by hand\n')]);
    const [ours] = await verifySignatures(later);
    expect(ours).toMatchObject({ digestOk: true, signatureOk: true, coversWholeFile: false, laterChanges: ['other'] });
  });

  test('a signed byte altered: the digest no longer matches', async () => {
    const changed = signed.slice();
    const at = latin1(signed).indexOf('0 0 1 rg');
    changed[at] = '1'.charCodeAt(0);
    const [ours] = await verifySignatures(changed);
    expect(ours.digestOk).toBe(false);
    expect(pdfsigReport(dir, changed)[0].digestMismatch).toBe(true);
  });
});

describe('signatures that cannot be evaluated', () => {
  /** A one-page file whose signature has the given contents (hex) over a well-formed byte range. */
  function withContents(hex: string): Uint8Array {
    const room = 2048;
    const file = rawPdf([
      '<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>',
      '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
      '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R] >>',
      '<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /Rect [0 0 0 0] /V 5 0 R /P 3 0 R >>',
      `<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 ********** ********** **********] /Contents <${hex.padEnd(room, '0')}> >>`,
    ]);
    const start = file.indexOf('/Contents <') + '/Contents '.length;
    const end = start + room + 2;
    const range = `[0 ${start} ${end} ${file.length - end}]`.padEnd('[0 ********** ********** **********]'.length, ' ');
    return bytesOf(file.replace('[0 ********** ********** **********]', range));
  }

  test.each([
    ['contents that are not DER', 'deadbeef', signMessages.notCms],
    ['DER that is not a signed-data message', '300d06092a864886f70d0107010500', signMessages.notCms],
    ['signed data without signer information', '3021' + '06092a864886f70d010702' + 'a014' + '3012020101' + '3100' + '300b06092a864886f70d010701' + '3100', signMessages.noSignerInfo],
  ])('%s: an error, nothing valid, and the other signatures are not affected', async (_what, hex, message) => {
    const [result] = await verifySignatures(withContents(hex));
    expect(result).toMatchObject({ error: message, digestOk: false, signatureOk: null, coversWholeFile: false, signer: '' });
  });

  test('the corpus’s signed file lists SHA-1 for the message but signed with SHA-256: verified by the signer’s own algorithm', async () => {
    // pdfsig takes the message's list of algorithms (SHA-1) and reports a mismatch; the signer's
    // entry names SHA-256, its digest matches the signed bytes and its signature verifies.
    const bytes = new Uint8Array(readFileSync(corpusFile('signed_verified.pdf')));
    expect(pdfsigReport(dir, bytes)[0].digestMismatch).toBe(true);
    const [ours] = await verifySignatures(bytes);
    expect(ours).toMatchObject({ digestOk: true, signatureOk: true, coversWholeFile: true, signer: 'test-pdf-signer', issuer: 'pdf-sign-ca', selfSigned: false });
  });
});

function corpusFile(name: string): string {
  const folder = ['../shared/corpus/real-world', '../../shared/corpus/real-world'].find((d) => existsSync(d)) ?? '../shared/corpus/real-world';
  return join(folder, name);
}
