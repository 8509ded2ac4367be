/**
 * Digital IDs: an RSA key with a self-signed X.509 certificate packed in a password-protected
 * PKCS#12 file. The private key exists in the clear only in memory, between opening an ID with its
 * password and the end of one signing; what is stored is the PKCS#12 file as it was made or
 * imported.
 */
import forge from 'node-forge';
import { fromBinary, toBinary } from './binary';
import { summarizeCertificate, type CertificateSummary } from './certificate';
import { signMessages } from './messages';

const { asn1, pki, pkcs12 } = forge;

/** An ID opened with its password (memory only). */
export interface OpenedId {
  key: forge.pki.rsa.PrivateKey;
  cert: forge.pki.Certificate;
  /** Every other certificate of the file, in file order. */
  chain: forge.pki.Certificate[];
  info: CertificateSummary;
}

export interface CreatedId {
  p12: Uint8Array;
  info: CertificateSummary;
}

const DAY_MS = 86_400_000;
/** Five years of exactly 365 days. */
export const ID_VALIDITY_MS = 5 * 365 * DAY_MS;

function subtle(): SubtleCrypto | undefined {
  return (globalThis as { crypto?: Crypto }).crypto?.subtle;
}

function randomBytes(n: number): Uint8Array {
  const out = new Uint8Array(n);
  const c = (globalThis as { crypto?: Crypto }).crypto;
  if (c?.getRandomValues) c.getRandomValues(out);
  else out.set(fromBinary(forge.random.getBytesSync(n)));
  return out;
}

/**
 * A 2048-bit RSA pair. The platform's generator runs off the interface thread and in native code;
 * the toolkit's own (seconds of script) is the fallback where Web Crypto is missing.
 */
async function generateKeyPair(): Promise<{ privateKey: forge.pki.rsa.PrivateKey; publicKey: forge.pki.rsa.PublicKey }> {
  const native = subtle();
  if (native) {
    const pair = await native.generateKey(
      { name: 'RSASSA-PKCS1-v1_5', modulusLength: 2048, publicExponent: new Uint8Array([1, 0, 1]), hash: 'SHA-256' },
      true,
      ['sign', 'verify'],
    );
    const pkcs8 = new Uint8Array(await native.exportKey('pkcs8', pair.privateKey));
    const privateKey = pki.privateKeyFromAsn1(asn1.fromDer(toBinary(pkcs8))) as forge.pki.rsa.PrivateKey;
    return { privateKey, publicKey: pki.setRsaPublicKey(privateKey.n, privateKey.e) };
  }
  return new Promise((resolve, reject) =>
    pki.rsa.generateKeyPair({ bits: 2048, e: 0x10001, workers: -1 }, (err, pair) => (err ? reject(err) : resolve(pair))),
  );
}

/**
 * Makes a new ID: key, self-signed certificate (valid from now for 1,825 days) and the PKCS#12 file
 * protected by `password`. Name, email and organization are trimmed; empty optional ones are left out.
 */
export async function createDigitalId(name: string, email: string | undefined, organization: string | undefined, password: string): Promise<CreatedId> {
  const cn = name.trim();
  const mail = (email ?? '').trim();
  const org = (organization ?? '').trim();
  const { privateKey, publicKey } = await generateKeyPair();

  const cert = pki.createCertificate();
  cert.publicKey = publicKey;
  // 16 bytes, the first 0x01: always positive, never shortened by a leading zero.
  const serial = randomBytes(16);
  serial[0] = 0x01;
  cert.serialNumber = forge.util.bytesToHex(toBinary(serial));
  const now = new Date();
  cert.validity.notBefore = now;
  cert.validity.notAfter = new Date(now.getTime() + ID_VALIDITY_MS);
  // The toolkit encodes UTF8String values itself; e-mail addresses are IA5String.
  const tag = (type: number) => type as unknown as forge.asn1.Class;
  const attrs: forge.pki.CertificateField[] = [{ name: 'commonName', value: cn, valueTagClass: tag(asn1.Type.UTF8) }];
  if (org) attrs.push({ name: 'organizationName', value: org, valueTagClass: tag(asn1.Type.UTF8) });
  if (mail) attrs.push({ name: 'emailAddress', value: mail, valueTagClass: tag(asn1.Type.IA5STRING) });
  cert.setSubject(attrs);
  cert.setIssuer(attrs);
  cert.setExtensions([
    { name: 'basicConstraints', cA: false },
    { name: 'keyUsage', digitalSignature: true, nonRepudiation: true },
    { name: 'extKeyUsage', emailProtection: true },
  ]);
  cert.sign(privateKey, forge.md.sha256.create());

  const p12 = pkcs12.toPkcs12Asn1(privateKey, [cert], password, {
    algorithm: '3des',
    count: 2048,
    saltSize: 8,
    useMac: true,
    friendlyName: cn,
    generateLocalKeyId: true,
  });
  const bytes = fromBinary(asn1.toDer(p12).getBytes());
  return { p12: bytes, info: summarizeCertificate(pki.certificateToAsn1(cert)) };
}

function bagsOf(p12: forge.pkcs12.Pkcs12Pfx, type: string): forge.pkcs12.Bag[] {
  return p12.getBags({ bagType: type })[type] ?? [];
}

/**
 * Opens a PKCS#12 file with its password. Any failure to parse or decrypt reads as a wrong password;
 * a file without key or certificate says so.
 */
export function openDigitalId(bytes: Uint8Array, password: string): OpenedId {
  let p12: forge.pkcs12.Pkcs12Pfx;
  try {
    p12 = pkcs12.pkcs12FromAsn1(asn1.fromDer(toBinary(bytes)), false, password);
  } catch {
    throw new Error(signMessages.wrongIdPassword);
  }
  const keyBag = bagsOf(p12, pki.oids.pkcs8ShroudedKeyBag)[0] ?? bagsOf(p12, pki.oids.keyBag)[0];
  const certs = bagsOf(p12, pki.oids.certBag)
    .map((bag) => bag.cert)
    .filter((c): c is forge.pki.Certificate => !!c);
  if (!keyBag || certs.length === 0) {
    // A key or certificate of a kind the toolkit cannot read (elliptic curves) is there but unusable.
    const unreadable = (keyBag && !keyBag.key) || bagsOf(p12, pki.oids.certBag).some((bag) => !bag.cert);
    throw new Error(unreadable ? signMessages.notRsa : signMessages.noKeyOrCertificate);
  }
  const key = keyBag.key as forge.pki.rsa.PrivateKey | undefined;
  if (!key || typeof (key as { n?: unknown }).n !== 'object') throw new Error(signMessages.notRsa);
  const cert = certs.find((c) => (c.publicKey as forge.pki.rsa.PublicKey).n?.equals(key.n)) ?? certs[0];
  return { key, cert, chain: certs.filter((c) => c !== cert), info: summarizeCertificate(pki.certificateToAsn1(cert)) };
}

/** Whether the ID's certificate is valid at `at`. */
export function idValidAt(info: Pick<CertificateSummary, 'validFrom' | 'validTo'>, at: Date): boolean {
  return at.getTime() >= new Date(info.validFrom).getTime() && at.getTime() <= new Date(info.validTo).getTime();
}
