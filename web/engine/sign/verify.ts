/**
 * Verifying every digital signature of a file. The engine enumerates the signature objects (byte
 * range, contents, reason, time, sub-filter); each signature's CMS is then checked here: the
 * message digest against the signed bytes and the signature over the signed attributes against the
 * signer certificate's key. A failure affects only its own signature. No certificate chain, trust
 * anchor or revocation is checked: readers are told the identity is not verified.
 */
import forge from 'node-forge';
import { withDocument } from '../core';
import { digestOf, fromBinary, toBinary, toHex, type DigestName } from './binary';
import { certificateParts, sameSerial, summarizeCertificate, type CertificateSummary } from './certificate';
import { signMessages } from './messages';
import { changesAfter, type ChangeKind } from './revisions';

const { asn1 } = forge;
type Asn1 = forge.asn1.Asn1;

/** One signature object as the engine reads it. */
export interface SignatureObject {
  byteRange: number[];
  contents: Uint8Array;
  reason: string;
  time: string;
  subFilter: string;
}

export interface VerificationResult {
  index: number;
  reason: string;
  subFilter: string;
  signer: string;
  email: string;
  issuer: string;
  selfSigned: boolean;
  signingTime: Date | null;
  /** The message digest equals the digest of the signed bytes. */
  digestOk: boolean;
  /** The signature over the signed attributes verifies; null when it could not be checked. */
  signatureOk: boolean | null;
  /** The byte range starts at 0 and ends at the end of the file. */
  coversWholeFile: boolean;
  error?: string;
  /** The signer certificate's summary, when one was found. */
  certificate: CertificateSummary | null;
  /** Whether the certificate was within its validity at the signing time (null without a time). */
  certificateValidAtSigning: boolean | null;
  /** What later revisions changed, when the signature does not cover the whole file. */
  laterChanges: ChangeKind[];
}

const DIGESTS: Record<string, DigestName> = {
  '2.16.840.1.101.3.4.2.1': 'sha256',
  '1.3.14.3.2.26': 'sha1',
  '2.16.840.1.101.3.4.2.2': 'sha384',
  '2.16.840.1.101.3.4.2.3': 'sha512',
};

const RSA_SIGNATURES = new Set([
  '1.2.840.113549.1.1.1', // rsaEncryption
  '1.2.840.113549.1.1.5', // sha1WithRSAEncryption
  '1.2.840.113549.1.1.11', // sha256WithRSAEncryption
  '1.2.840.113549.1.1.12', // sha384WithRSAEncryption
  '1.2.840.113549.1.1.13', // sha512WithRSAEncryption
]);
const ECDSA_SIGNATURES = new Set(['1.2.840.10045.2.1', '1.2.840.10045.4.1', '1.2.840.10045.4.3.2', '1.2.840.10045.4.3.3', '1.2.840.10045.4.3.4']);
const CURVES: Record<string, { name: string; size: number }> = {
  '1.2.840.10045.3.1.7': { name: 'P-256', size: 32 },
  '1.3.132.0.34': { name: 'P-384', size: 48 },
  '1.3.132.0.35': { name: 'P-521', size: 66 },
};
const SUBTLE_HASH: Record<DigestName, string> = { sha1: 'SHA-1', sha256: 'SHA-256', sha384: 'SHA-384', sha512: 'SHA-512' };
const OID_MESSAGE_DIGEST = '1.2.840.113549.1.9.4';
const OID_SIGNING_TIME = '1.2.840.113549.1.9.5';
const OID_SIGNED_DATA = '1.2.840.113549.1.7.2';

/** Reads the signature objects of a file through the engine, in its order. */
export async function readSignatureObjects(bytes: Uint8Array, password?: string): Promise<SignatureObject[]> {
  const { result } = await withDocument(
    bytes,
    ({ m, mem, doc }) => {
      const list: SignatureObject[] = [];
      const count = m.FPDF_GetSignatureCount(doc);
      for (let i = 0; i < count; i++) {
        const sig = m.FPDF_GetSignatureObject(doc, i);
        if (!sig) continue;
        const n = m.FPDFSignatureObj_GetByteRange(sig, 0, 0);
        const rangePtr = mem.alloc(Math.max(1, n) * 4);
        const got = n > 0 ? m.FPDFSignatureObj_GetByteRange(sig, rangePtr, n) : 0;
        const byteRange = Array.from(mem.i32.subarray(rangePtr >> 2, (rangePtr >> 2) + Math.min(n, got)));
        const size = m.FPDFSignatureObj_GetContents(sig, 0, 0);
        const contentsPtr = mem.alloc(size);
        const copied = size > 0 ? m.FPDFSignatureObj_GetContents(sig, contentsPtr, size) : 0;
        const contents = mem.u8.slice(contentsPtr, contentsPtr + Math.min(size, copied));
        list.push({
          byteRange,
          contents,
          reason: mem.readW((b, l) => m.FPDFSignatureObj_GetReason(sig, b, l)),
          time: mem.readA((b, l) => m.FPDFSignatureObj_GetTime(sig, b, l)),
          subFilter: mem.readA((b, l) => m.FPDFSignatureObj_GetSubFilter(sig, b, l)),
        });
      }
      return list;
    },
    { password },
  );
  return result;
}

function children(node: Asn1 | undefined): Asn1[] {
  return Array.isArray(node?.value) ? (node.value as Asn1[]) : [];
}

const isContext = (node: Asn1, type: number) => node.tagClass === asn1.Class.CONTEXT_SPECIFIC && node.type === type;
const oidOf = (node: Asn1 | undefined) => (node && node.type === asn1.Type.OID ? asn1.derToOid(node.value as string) : '');

function timeOf(node: Asn1 | undefined): Date | null {
  if (!node || typeof node.value !== 'string') return null;
  try {
    const date =
      node.type === asn1.Type.UTCTIME ? asn1.utcTimeToDate(node.value) : node.type === asn1.Type.GENERALIZEDTIME ? asn1.generalizedTimeToDate(node.value) : null;
    return date && !Number.isNaN(date.getTime()) ? date : null;
  } catch {
    return null;
  }
}

/** An ECDSA-Sig-Value (DER SEQUENCE of r and s) as the fixed-size r‖s Web Crypto expects. */
function rawEcdsa(signature: string, size: number): Uint8Array<ArrayBuffer> {
  const [r, s] = children(asn1.fromDer(signature));
  const out = new Uint8Array(size * 2);
  const put = (node: Asn1, at: number) => {
    const bytes = fromBinary(node.value as string);
    const trimmed = bytes.subarray(Math.max(0, bytes.length - size));
    out.set(trimmed, at + size - trimmed.length);
  };
  put(r, 0);
  put(s, size);
  return out;
}

/**
 * Checks the signature value over the encoded signed attributes with the certificate's key:
 * RSA PKCS#1 v1.5 by the toolkit, ECDSA by the platform. Throws for other kinds of key.
 */
async function checkSignature(cert: Asn1, signatureOid: string, digest: DigestName, signedAttrs: string, signature: string): Promise<boolean> {
  const spki = certificateParts(cert).spki;
  const keyOid = oidOf(children(children(spki)[0])[0]);
  if (keyOid === '1.2.840.113549.1.1.1' && RSA_SIGNATURES.has(signatureOid)) {
    // The toolkit reads the key from inside the BIT STRING, which the message was parsed without.
    const key = forge.pki.publicKeyFromAsn1(asn1.fromDer(asn1.toDer(spki))) as forge.pki.rsa.PublicKey;
    const md = forge.md[digest].create();
    md.update(signedAttrs);
    return key.verify(md.digest().getBytes(), signature);
  }
  const curve = CURVES[oidOf(children(children(spki)[0])[1])];
  const subtle = (globalThis as { crypto?: Crypto }).crypto?.subtle;
  if (keyOid === '1.2.840.10045.2.1' && ECDSA_SIGNATURES.has(signatureOid) && curve && subtle) {
    const key = await subtle.importKey('spki', fromBinary(asn1.toDer(spki).getBytes()), { name: 'ECDSA', namedCurve: curve.name }, false, ['verify']);
    return subtle.verify({ name: 'ECDSA', hash: SUBTLE_HASH[digest] }, key, rawEcdsa(signature, curve.size), fromBinary(signedAttrs));
  }
  throw new UnsupportedSignature();
}

class UnsupportedSignature extends Error {
  constructor() {
    super(signMessages.unsupportedSignature);
  }
}

function emptyResult(index: number, object: SignatureObject): VerificationResult {
  return {
    index,
    reason: object.reason,
    subFilter: object.subFilter,
    signer: '',
    email: '',
    issuer: '',
    selfSigned: false,
    signingTime: null,
    digestOk: false,
    signatureOk: null,
    coversWholeFile: false,
    certificate: null,
    certificateValidAtSigning: null,
    laterChanges: [],
  };
}

/** Checks one signature object of a file of `fileLength` bytes. */
export async function verifySignatureObject(bytes: Uint8Array, object: SignatureObject, index: number): Promise<VerificationResult> {
  const result = emptyResult(index, object);
  try {
    const [a, b, c, d] = object.byteRange;
    const valid = object.byteRange.length === 4 && [a, b, c, d].every((n) => Number.isInteger(n) && n >= 0) && a + b <= c && c + d <= bytes.length;
    if (!valid) throw new Error(signMessages.byteRange);
    result.coversWholeFile = a === 0 && c + d === bytes.length;

    let message: Asn1;
    try {
      // The placeholder's zero padding follows the DER object.
      message = asn1.fromDer(toBinary(object.contents), { parseAllBytes: false, decodeBitStrings: false } as unknown as boolean);
    } catch {
      throw new Error(signMessages.notCms);
    }
    const [typeNode, wrapped] = children(message);
    if (oidOf(typeNode) !== OID_SIGNED_DATA || !wrapped) throw new Error(signMessages.notCms);
    const signedData = children(children(wrapped)[0]);
    const certificates = children(signedData.find((n) => isContext(n, 0)));
    const infos = signedData[signedData.length - 1];
    const info = children(infos?.type === asn1.Type.SET ? infos : undefined)[0];
    if (!info) throw new Error(signMessages.noSignerInfo);
    const fields = children(info);
    const [, sid, digestAlg] = fields;

    // The signer's certificate: by issuer and serial, or by subject key identifier, else the first.
    let cert: Asn1 | undefined;
    if (sid && isContext(sid, 0)) {
      const keyId = toHex(fromBinary(typeof sid.value === 'string' ? sid.value : ''));
      cert = certificates.find((c) => certificateParts(c).subjectKeyId === keyId);
    } else {
      const serial = toHex(fromBinary((children(sid)[1]?.value as string) ?? ''));
      cert = certificates.find((c) => sameSerial(certificateParts(c).serialHex, serial));
    }
    cert ??= certificates[0];
    if (cert) {
      const summary = summarizeCertificate(cert);
      result.certificate = summary;
      result.signer = summary.name;
      result.email = summary.email;
      result.issuer = summary.issuer;
      result.selfSigned = summary.selfSigned;
    }

    const digest = DIGESTS[oidOf(children(digestAlg)[0])];
    if (!digest) throw new Error(signMessages.unsupportedDigest);
    const attrs = fields.find((n) => isContext(n, 0));
    if (!attrs) throw new Error(signMessages.noSignedAttributes);

    const signed = [bytes.subarray(a, a + b), bytes.subarray(c, c + d)];
    const actual = toBinary(await digestOf(digest, signed));
    for (const attr of children(attrs)) {
      const [id, values] = children(attr);
      const value = children(values)[0];
      if (oidOf(id) === OID_MESSAGE_DIGEST) result.digestOk = value?.value === actual;
      else if (oidOf(id) === OID_SIGNING_TIME) result.signingTime = timeOf(value);
    }
    if (result.signingTime && result.certificate) {
      const at = result.signingTime.getTime();
      result.certificateValidAtSigning = at >= result.certificate.validFrom.getTime() && at <= result.certificate.validTo.getTime();
    }

    // The signature covers the attributes encoded as a SET (in the message they are tagged [0]).
    const asSet = asn1.create(asn1.Class.UNIVERSAL, asn1.Type.SET, true, children(attrs));
    const afterAttrs = fields.slice(fields.indexOf(attrs) + 1);
    const signatureAlg = oidOf(children(afterAttrs[0])[0]);
    const signatureValue = afterAttrs.find((n) => n.tagClass === asn1.Class.UNIVERSAL && n.type === asn1.Type.OCTETSTRING);
    if (cert && signatureValue) {
      try {
        result.signatureOk = await checkSignature(cert, signatureAlg, digest, asn1.toDer(asSet).getBytes(), signatureValue.value as string);
      } catch (error) {
        if (error instanceof UnsupportedSignature) result.error = error.message;
        result.signatureOk = null;
      }
    }
    if (!result.coversWholeFile) result.laterChanges = await changesAfter(bytes, c + d);
  } catch (error) {
    const fresh = emptyResult(index, object);
    return { ...fresh, error: error instanceof Error ? error.message : String(error) };
  }
  return result;
}

/** The verification of every signature of the file, in the engine's order. */
export async function verifySignatures(bytes: Uint8Array, password?: string): Promise<VerificationResult[]> {
  const objects = await readSignatureObjects(bytes, password);
  const results: VerificationResult[] = [];
  for (const [i, object] of objects.entries()) {
    // The engine lists every signature field, signed or not; a field without a value has neither a
    // byte range nor contents and is no signature (the pane lists it as a field to sign).
    if (object.byteRange.length === 0 && object.contents.length === 0) continue;
    results.push(await verifySignatureObject(bytes, object, i));
  }
  return results;
}
