// Digital IDs against OpenSSL: what we create opens in `openssl pkcs12` with its password and holds
// the certificate the design asks for; what OpenSSL exports (current and legacy encryption, with a
// chain) opens here and signs; wrong passwords and files that are no ID are refused with their
// messages.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import forge from 'node-forge';
import { configurePdfiumForNode } from '../pdfium/nodeLoader';
import { samplePdf } from '../pdfium/testkit';
import { openssl, opensslVerify, pdfsigReport } from '../../../tests/fixtures/sign/tools.mjs';
import { createDigitalId, ID_VALIDITY_MS, openDigitalId, signDocument, signMessages, type CreatedId } from './index';

configurePdfiumForNode();
const dir = mkdtempSync(join(tmpdir(), 'pagora-ids-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));
const file = (name: string) => join(dir, name);
const read = (name: string) => new Uint8Array(readFileSync(file(name)));

describe('an ID we create', () => {
  const PASSWORD = 'كلمة-سر';
  let created: CreatedId;
  let before: number;
  beforeAll(async () => {
    before = Date.now();
    created = await createDigitalId(' سارة الخوري ', ' sara@example.com ', '', PASSWORD);
  });

  test('opens in openssl pkcs12 with its password (3DES key bag, SHA-1 MAC, 2,048 iterations) and not without it', () => {
    const report = openssl(dir, ['pkcs12', '-in', '{in}', '-passin', `pass:${PASSWORD}`, '-info', '-nokeys', '-legacy'], created.p12);
    expect(report).toMatch(/MAC: sha1, Iteration 2048/);
    expect(report).toMatch(/PKCS7 Data/);
    const keys = openssl(dir, ['pkcs12', '-in', '{in}', '-passin', `pass:${PASSWORD}`, '-info', '-nocerts', '-nodes', '-legacy'], created.p12);
    expect(keys).toMatch(/Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048/);
    // (OpenSSL prints a BMPString's low bytes only, so the Arabic name itself is not compared here)
    expect(keys).toMatch(/localKeyID: ([0-9A-F]{2} ){20}\s+friendlyName: /);
    expect(keys).toMatch(/BEGIN PRIVATE KEY/);
    expect(() => openssl(dir, ['pkcs12', '-in', '{in}', '-passin', 'pass:wrong', '-noout', '-legacy'], created.p12)).toThrow();
  });

  test('holds a self-signed X.509 v3 certificate: subject, 16-byte serial from 0x01, 1,825 days, the extensions', () => {
    const pem = openssl(dir, ['pkcs12', '-in', '{in}', '-passin', `pass:${PASSWORD}`, '-nokeys', '-clcerts', '-legacy'], created.p12);
    const cert = forge.pki.certificateFromPem(pem.slice(pem.indexOf('-----BEGIN')));
    const text = openssl(dir, ['x509', '-in', '{in}', '-noout', '-text', '-nameopt', 'utf8,sep_comma_plus_space'], new TextEncoder().encode(pem.slice(pem.indexOf('-----BEGIN'))));
    expect(text).toMatch(/Version: 3/);
    expect(text).toMatch(/Subject: CN=سارة الخوري, emailAddress=sara@example.com/);
    expect(text).toMatch(/Public-Key: \(2048 bit\)/);
    expect(text).toMatch(/Exponent: 65537/);
    expect(text).toMatch(/Signature Algorithm: sha256WithRSAEncryption/);
    expect(text).toMatch(/Basic Constraints: \n\s+CA:FALSE/);
    expect(text).toMatch(/Key Usage: \n\s+Digital Signature, Non Repudiation/);
    expect(text).toMatch(/Extended Key Usage: \n\s+E-mail Protection/);
    expect(text).not.toMatch(/critical/);
    expect(cert.serialNumber).toMatch(/^01[0-9a-f]{30}$/);
    const from = cert.validity.notBefore.getTime();
    expect(from).toBeGreaterThanOrEqual(Math.floor(before / 1000) * 1000);
    expect(cert.validity.notAfter.getTime() - from).toBe(ID_VALIDITY_MS);
    expect(created.info).toMatchObject({ name: 'سارة الخوري', email: 'sara@example.com', organization: '', issuer: 'سارة الخوري', selfSigned: true, serial: cert.serialNumber });
  });

  test('opens here with its password, and a wrong one is refused with the wrong-password message', () => {
    expect(openDigitalId(created.p12, PASSWORD).info.name).toBe('سارة الخوري');
    expect(() => openDigitalId(created.p12, 'wrong')).toThrow(signMessages.wrongIdPassword);
  });
});

describe('IDs made by OpenSSL', () => {
  beforeAll(() => {
    const req = (name: string, subject: string, extra: string[] = []) =>
      openssl(dir, ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', file(`${name}.key`), '-out', file(`${name}.pem`), '-subj', subject, '-days', '30', ...extra]);
    req('ca', '/CN=Test Root CA/O=Test Authority');
    openssl(dir, ['req', '-newkey', 'rsa:2048', '-nodes', '-keyout', file('leaf.key'), '-out', file('leaf.csr'), '-subj', '/CN=Leaf Signer/O=Org/emailAddress=leaf@example.com']);
    openssl(dir, ['x509', '-req', '-in', file('leaf.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'), '-set_serial', '0x00ff01', '-days', '30', '-out', file('leaf.pem')]);
    openssl(dir, ['pkcs12', '-export', '-inkey', file('leaf.key'), '-in', file('leaf.pem'), '-certfile', file('ca.pem'), '-out', file('modern.p12'), '-passout', 'pass:secret']);
    openssl(dir, ['pkcs12', '-export', '-legacy', '-inkey', file('leaf.key'), '-in', file('leaf.pem'), '-out', file('legacy.p12'), '-passout', 'pass:secret']);
    openssl(dir, ['pkcs12', '-export', '-nokeys', '-in', file('leaf.pem'), '-out', file('certonly.p12'), '-passout', 'pass:secret']);
    openssl(dir, ['ecparam', '-name', 'prime256v1', '-genkey', '-noout', '-out', file('ec.key')]);
    openssl(dir, ['req', '-x509', '-key', file('ec.key'), '-out', file('ec.pem'), '-subj', '/CN=EC Signer', '-days', '30']);
    openssl(dir, ['pkcs12', '-export', '-inkey', file('ec.key'), '-in', file('ec.pem'), '-out', file('ec.p12'), '-passout', 'pass:secret']);
  });

  test('an AES/PBKDF2 export with a chain opens: the signing certificate is the key’s, the CA forms the chain', async () => {
    const id = openDigitalId(read('modern.p12'), 'secret');
    expect(id.info).toMatchObject({ name: 'Leaf Signer', organization: 'Org', email: 'leaf@example.com', issuer: 'Test Root CA', selfSigned: false, serial: '00ff01' });
    expect(id.chain.map((c) => c.subject.getField('CN').value)).toEqual(['Test Root CA']);
    const signed = await signDocument(await samplePdf(), id, { rect: [10, 10, 210, 66] });
    expect(pdfsigReport(dir, signed)[0]).toMatchObject({ valid: true, signer: 'Leaf Signer' });
    // the CA's certificate travels in the signature: OpenSSL builds the chain from it to the trusted root
    expect(() => opensslVerify(dir, signed, readFileSync(file('ca.pem'), 'utf8'))).not.toThrow();
  });

  test('a legacy (RC2 / 3DES) export opens and signs', async () => {
    const id = openDigitalId(read('legacy.p12'), 'secret');
    expect(id.chain).toEqual([]);
    const signed = await signDocument(await samplePdf(), id, {});
    expect(pdfsigReport(dir, signed)[0]).toMatchObject({ valid: true, signer: 'Leaf Signer' });
  });

  test.each([
    ['a wrong password', 'modern.p12', 'not-it', signMessages.wrongIdPassword],
    ['a file that is no PKCS#12 (a PDF)', null, 'secret', signMessages.wrongIdPassword],
    ['a truncated file', 'cut', 'secret', signMessages.wrongIdPassword],
    ['a file with a certificate and no key', 'certonly.p12', 'secret', signMessages.noKeyOrCertificate],
    ['an elliptic-curve ID', 'ec.p12', 'secret', signMessages.notRsa],
  ])('%s is refused with its message', async (_what, name, password, message) => {
    const bytes = name === null ? await samplePdf() : name === 'cut' ? read('modern.p12').subarray(0, 700) : read(name);
    expect(() => openDigitalId(bytes, password)).toThrow(message);
  });
});
