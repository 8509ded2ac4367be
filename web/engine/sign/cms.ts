/**
 * Detached CMS SignedData (PKCS#7) over a document's signed bytes, as PDF readers expect it for
 * `adbe.pkcs7.detached`: SHA-256, RSA PKCS#1 v1.5, the signing certificate and its chain included,
 * and the signed attributes content type, message digest and signing time.
 */
import forge from 'node-forge';
import { digestOf, fromBinary, toBinary } from './binary';
import { certificateParts } from './certificate';
import type { OpenedId } from './digitalId';

const { asn1, pki } = forge;
type Asn1 = forge.asn1.Asn1;

export const OID = {
  data: '1.2.840.113549.1.7.1',
  signedData: '1.2.840.113549.1.7.2',
  contentType: '1.2.840.113549.1.9.3',
  messageDigest: '1.2.840.113549.1.9.4',
  signingTime: '1.2.840.113549.1.9.5',
  sha256: '2.16.840.1.101.3.4.2.1',
  rsaEncryption: '1.2.840.113549.1.1.1',
} as const;

const U = asn1.Class.UNIVERSAL;
const T = asn1.Type;
const seq = (items: Asn1[]) => asn1.create(U, T.SEQUENCE, true, items);
const set = (items: Asn1[]) => asn1.create(U, T.SET, true, items);
const oid = (id: string) => asn1.create(U, T.OID, false, asn1.oidToDer(id).getBytes());
const algorithm = (id: string) => seq([oid(id), asn1.create(U, T.NULL, false, '')]);
const integer = (n: number) => asn1.create(U, T.INTEGER, false, asn1.integerToDer(n).getBytes());
const attribute = (id: string, value: Asn1) => seq([oid(id), set([value])]);

/** Signing time: UTCTime for 1950 to 2049, GeneralizedTime outside (as X.509 and CMS require). */
function timeValue(date: Date): Asn1 {
  const year = date.getUTCFullYear();
  return year >= 1950 && year < 2050
    ? asn1.create(U, T.UTCTIME, false, asn1.dateToUtcTime(date))
    : asn1.create(U, T.GENERALIZEDTIME, false, asn1.dateToGeneralizedTime(date));
}

/**
 * The SignedData (wrapped in its ContentInfo) as DER bytes. `parts` are the signed byte ranges of
 * the document, read one after another.
 */
export async function buildSignedData(parts: readonly Uint8Array[], id: OpenedId, date: Date): Promise<Uint8Array> {
  const digest = await digestOf('sha256', parts);
  const certs = [id.cert, ...id.chain].map((c) => pki.certificateToAsn1(c));
  const signer = certificateParts(certs[0]);
  const attributes = [
    attribute(OID.contentType, oid(OID.data)),
    attribute(OID.messageDigest, asn1.create(U, T.OCTETSTRING, false, toBinary(digest))),
    attribute(OID.signingTime, timeValue(date)),
  ];
  // The signature covers the attributes encoded as a SET; in the message they are the [0] field.
  const md = forge.md.sha256.create();
  md.update(asn1.toDer(set(attributes)).getBytes());
  const signature = id.key.sign(md);

  const signerInfo = seq([
    integer(1),
    seq([signer.issuer, asn1.create(U, T.INTEGER, false, forge.util.hexToBytes(signer.serialHex))]),
    algorithm(OID.sha256),
    asn1.create(asn1.Class.CONTEXT_SPECIFIC, 0, true, attributes),
    algorithm(OID.rsaEncryption),
    asn1.create(U, T.OCTETSTRING, false, signature),
  ]);
  const signedData = seq([
    integer(1),
    set([algorithm(OID.sha256)]),
    seq([oid(OID.data)]),
    asn1.create(asn1.Class.CONTEXT_SPECIFIC, 0, true, certs),
    set([signerInfo]),
  ]);
  const contentInfo = seq([oid(OID.signedData), asn1.create(asn1.Class.CONTEXT_SPECIFIC, 0, true, [signedData])]);
  return fromBinary(asn1.toDer(contentInfo).getBytes());
}
