// Signing judged by independent tools: poppler's pdfsig (NSS), OpenSSL's cms and qpdf. Our own
// verifier is checked against the same files, never used as the only judge of what we write.
import { beforeAll, afterAll, describe, expect, test } from 'vitest';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import forge from 'node-forge';
import { PDFDocument, PDFHexString, PDFName, StandardFonts, degrees } from 'pdf-lib';
import { configurePdfiumForNode } from '../pdfium/nodeLoader';
import { encodePng, qpdfEncrypt, samplePdf } from '../pdfium/testkit';
import { cmsPrint, opensslVerify, pdfsigReport, qpdfCheck, renderedPixel, signatureParts } from '../../../tests/fixtures/sign/tools.mjs';
import { createDigitalId, openDigitalId, signDocument, signMessages, verifySignatures, type OpenedId } from './index';

configurePdfiumForNode();
const dir = mkdtempSync(join(tmpdir(), 'pagora-sign-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

const PASSWORD = 'four';
let id: OpenedId;
let certPem: string;
beforeAll(async () => {
  const created = await createDigitalId('  Rana Haddad ', 'rana@example.com', 'Haddad & Co', PASSWORD);
  id = openDigitalId(created.p12, PASSWORD);
  certPem = forge.pki.certificateToPem(id.cert);
});

/** A solid blue PNG of w × h pixels. */
const bluePng = (w: number, h: number) => encodePng(w, h, 3, Array.from({ length: w * h }, () => [0x0a, 0x3d, 0x91]).flat());

const pixel = (bytes: Uint8Array, page: number, x: number, y: number) => renderedPixel(dir, bytes, page, x, y);

describe('a document signed visibly', () => {
  let unsigned: Uint8Array;
  let signed: Uint8Array;
  // a whole second within the new ID's validity
  const date = new Date(Math.floor(Date.now() / 1000) * 1000 + 60_000);
  beforeAll(async () => {
    unsigned = await samplePdf({ pages: 2 });
    signed = await signDocument(unsigned, id, {
      page: 1,
      rect: [100, 100, 300, 156],
      reason: 'موافقة على العقد',
      location: 'Beirut',
      appearance: { png: bluePng(60, 17) },
      date,
    });
  });

  test('pdfsig finds one valid signature over the whole file, by the ID’s name, and qpdf finds no fault', () => {
    const [entry, more] = pdfsigReport(dir, signed);
    expect(more).toBeUndefined();
    expect(entry).toMatchObject({ valid: true, total: true, signer: 'Rana Haddad', field: 'Signature1' });
    expect(entry.text).toMatch(/Signature Type: adbe\.pkcs7\.detached/);
    expect(entry.text).toMatch(/Signing Hash Algorithm: SHA-?256/);
    expect(qpdfCheck(dir, signed)).toMatch(/No syntax or stream encoding errors found/);
  });

  test('openssl cms -verify accepts the signature over the byte range, with our certificate as the only trust', () => {
    expect(() => opensslVerify(dir, signed, certPem)).not.toThrow();
    const printed = cmsPrint(dir, signed);
    // detached: no encapsulated content; the signing certificate is included
    expect(printed).toMatch(/eContent: <ABSENT>/);
    expect(printed).toMatch(/subject: CN=Rana Haddad, O=Haddad & Co\/emailAddress=rana@example.com/);
    expect(printed).toMatch(/messageDigest/);
    expect(printed).toMatch(/signingTime/);
    // "Tue, 04 Mar 2025 05:06:07 GMT" is printed by OpenSSL as "Mar  4 05:06:07 2025 GMT"
    const [, day, mon, year, time] = /\w+, (\d+) (\w+) (\d+) ([\d:]+)/.exec(date.toUTCString())!;
    expect(printed).toMatch(new RegExp(`UTCTIME:${mon}\\s+${Number(day)} ${time} ${year} GMT`));
  });

  test('the byte range skips only the placeholder, which is filled in place: the file is the size the save made', async () => {
    const { range } = signatureParts(signed);
    expect(range[0]).toBe(0);
    expect(range[2] - range[1]).toBe(32_768 + 2);
    expect(range[2] + range[3]).toBe(signed.length);
    const text = Buffer.from(signed).toString('latin1');
    expect(text).toMatch(/\/SubFilter \/adbe\.pkcs7\.detached/);
    expect(text).toContain(`/M (D:${date.toISOString().replace(/[-:T]/g, '').slice(0, 14)}Z)`);
    // text values are UTF-16BE with a byte-order mark
    expect(text).toContain(`/Name <FEFF${Buffer.from('Rana Haddad', 'utf16le').swap16().toString('hex').toUpperCase()}>`);
    expect(text).not.toMatch(/\/ContactInfo/);
  });

  test('the appearance is drawn in the rectangle on the chosen page, and nothing moved elsewhere', () => {
    // page 2, rectangle [100 100 300 156]: y from the top = 792 − 128
    expect(pixel(signed, 2, 200, 792 - 128)).toEqual([0x0a, 0x3d, 0x91]);
    expect(pixel(signed, 2, 350, 792 - 128)).toEqual([255, 255, 255]);
    expect(pixel(signed, 1, 200, 792 - 128)).toEqual(pixel(unsigned, 1, 200, 792 - 128));
  });

  test('on a page turned a quarter, the appearance stands upright as the page is seen', async () => {
    const doc = await PDFDocument.load(await samplePdf());
    doc.getPage(0).setRotation(degrees(90));
    // left half blue, right half red
    const png = encodePng(20, 6, 3, Array.from({ length: 120 }, (_, i) => (i % 20 < 10 ? [0, 0, 255] : [255, 0, 0])).flat());
    // seen on the turned page this is a 200 × 56 box from (100, 100), x to the right and y down
    const turned = await signDocument(await doc.save(), id, { rect: [100, 100, 156, 300], appearance: { png } });
    expect(pixel(turned, 1, 150, 128)).toEqual([0, 0, 255]);
    expect(pixel(turned, 1, 250, 128)).toEqual([255, 0, 0]);
    expect(pdfsigReport(dir, turned)[0].valid).toBe(true);
  });

  test('our verifier agrees: valid, whole file, the signer, reason and signing time', async () => {
    const [result] = await verifySignatures(signed);
    expect(result).toMatchObject({
      digestOk: true,
      signatureOk: true,
      coversWholeFile: true,
      signer: 'Rana Haddad',
      email: 'rana@example.com',
      issuer: 'Rana Haddad',
      selfSigned: true,
      reason: 'موافقة على العقد',
      subFilter: 'adbe.pkcs7.detached',
      laterChanges: [],
    });
    expect(result.signingTime?.toISOString()).toBe(date.toISOString());
    expect(result.error).toBeUndefined();
  });
});

describe('signing again, and the field names', () => {
  test('a second signature is appended as a revision: both verify, the first reports the later signature', async () => {
    const once = await signDocument(await samplePdf(), id, { rect: [50, 50, 250, 106], appearance: { png: bluePng(20, 6) } });
    const twice = await signDocument(once, id, { rect: [300, 50, 500, 106], appearance: { png: bluePng(20, 6) } });
    expect(Buffer.from(twice.subarray(0, once.length)).equals(Buffer.from(once))).toBe(true);
    const report = pdfsigReport(dir, twice);
    expect(report.map((r) => [r.field, r.valid, r.total])).toEqual([
      ['Signature1', true, false],
      ['Signature2', true, true],
    ]);
    expect(qpdfCheck(dir, twice)).toMatch(/No syntax or stream encoding errors found/);
    expect(() => opensslVerify(dir, twice, certPem)).not.toThrow();
    const results = await verifySignatures(twice);
    expect(results.map((r) => [r.digestOk, r.signatureOk, r.coversWholeFile, r.laterChanges])).toEqual([
      [true, true, false, ['signature']],
      [true, true, true, []],
    ]);
  });

  test('a signed file with cross-reference streams gets a cross-reference stream in its appended revision', async () => {
    // any signature dictionary makes the document count as signed; this one is an empty, unusable one
    const doc = await PDFDocument.load(await samplePdf());
    doc.context.register(doc.context.obj({ Type: 'Sig', ByteRange: [0, 0, 0, 0], Contents: PDFHexString.of('00') }));
    const streams = await doc.save({ useObjectStreams: true });
    expect(Buffer.from(streams).toString('latin1')).toMatch(/\/Type \/XRef/);
    const signed = await signDocument(streams, id, { rect: [10, 10, 210, 66] });
    const appended = Buffer.from(signed.subarray(streams.length)).toString('latin1');
    expect(appended).toMatch(/\/Type \/XRef/);
    expect(appended).not.toMatch(/^xref/m);
    expect(pdfsigReport(dir, signed).map((r) => r.valid)).toEqual([true]);
    expect(qpdfCheck(dir, signed)).toMatch(/No syntax or stream encoding errors found/);
  });

  test('a form field already named "Signature1" makes the new one "Signature2"', async () => {
    const doc = await PDFDocument.load(await samplePdf());
    doc.getForm().createTextField('Signature1').addToPage(doc.getPage(0), { x: 10, y: 10, width: 100, height: 20, font: await doc.embedFont(StandardFonts.Helvetica) });
    const signed = await signDocument(await doc.save(), id, { rect: [200, 200, 400, 256] });
    expect(pdfsigReport(dir, signed).map((r) => [r.field, r.valid])).toEqual([['Signature2', true]]);
  });

  test('an invisible signature has no appearance and a zero rectangle, and is valid', async () => {
    const signed = await signDocument(await samplePdf(), id, { contactInfo: 'rana@example.com' });
    expect(pdfsigReport(dir, signed)[0]).toMatchObject({ valid: true, total: true });
    const doc = await PDFDocument.load(signed);
    const widget = doc.getPage(0).node.Annots()!.lookup(0) as import('pdf-lib').PDFDict;
    expect(widget.get(PDFName.of('Rect'))?.toString()).toBe('[ 0 0 0 0 ]');
    expect(widget.has(PDFName.of('AP'))).toBe(false);
  });
});

describe('what cannot be signed', () => {
  test.each([
    ['a password-protected document', async () => signDocument(qpdfEncrypt(await samplePdf(), 'user', 'owner'), id, {}), signMessages.encrypted],
    ['with an ID at a time outside its certificate’s validity', async () => signDocument(await samplePdf(), id, { date: new Date('2001-01-01') }), signMessages.idExpired],
    ['bytes that are not a PDF', async () => signDocument(new TextEncoder().encode('not a pdf at all'), id, {}), 'The file is not a valid PDF or is damaged.'],
  ])('%s is refused with its message', async (_name, run, message) => {
    await expect(run()).rejects.toThrow(message);
  });
});
