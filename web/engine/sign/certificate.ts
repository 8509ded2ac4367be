/**
 * Certificate summaries read straight from a certificate's ASN.1, so that certificates the toolkit
 * cannot turn into objects (elliptic-curve keys, in signatures made by other programs) are still
 * described: who, issued by whom, serial, validity.
 */
import forge from 'node-forge';
import { fromBinary, toHex } from './binary';

const { asn1 } = forge;
type Asn1 = forge.asn1.Asn1;

/** What the interface shows of a certificate (a Digital ID's or a signer's). */
export interface CertificateSummary {
  name: string;
  email: string;
  organization: string;
  issuer: string;
  /** The serial number as hexadecimal text. */
  serial: string;
  validFrom: Date;
  validTo: Date;
  /** Subject and issuer are the same name. */
  selfSigned: boolean;
}

const OID_CN = '2.5.4.3';
const OID_O = '2.5.4.10';
const OID_EMAIL = '1.2.840.113549.1.9.1';

const utf8 = new TextDecoder('utf-8', { fatal: true });

/** An attribute value as text: UTF-8 where it decodes, the bytes as they are otherwise. */
function attributeText(value: Asn1): string {
  const raw = typeof value.value === 'string' ? value.value : '';
  // The toolkit reads BMPString values into text already.
  if (value.type === asn1.Type.BMPSTRING) return raw;
  try {
    return utf8.decode(fromBinary(raw));
  } catch {
    return raw;
  }
}

/** The first value of each attribute type in a Name (RDNSequence). */
function nameAttributes(name: Asn1): Map<string, string> {
  const out = new Map<string, string>();
  for (const rdn of name.value as Asn1[]) {
    for (const atv of rdn.value as Asn1[]) {
      const [type, value] = atv.value as Asn1[];
      if (!type || !value) continue;
      const oid = asn1.derToOid(type.value as string);
      if (!out.has(oid)) out.set(oid, attributeText(value));
    }
  }
  return out;
}

function timeOf(node: Asn1): Date {
  const text = node.value as string;
  return node.type === asn1.Type.UTCTIME ? asn1.utcTimeToDate(text) : asn1.generalizedTimeToDate(text);
}

/** The parts of a certificate the signing code needs, by position in TBSCertificate. */
export interface CertificateParts {
  tbs: Asn1;
  serialHex: string;
  issuer: Asn1;
  subject: Asn1;
  spki: Asn1;
  notBefore: Date;
  notAfter: Date;
  /** The subject key identifier extension's value, hex, when present. */
  subjectKeyId: string | null;
}

export function certificateParts(cert: Asn1): CertificateParts {
  const tbs = (cert.value as Asn1[])[0];
  const fields = tbs.value as Asn1[];
  // The version is an explicit [0]; version-1 certificates leave it out.
  const at = fields[0].tagClass === asn1.Class.CONTEXT_SPECIFIC ? 1 : 0;
  const [serial, , issuer, validity, subject, spki] = fields.slice(at);
  const [notBefore, notAfter] = validity.value as Asn1[];
  let subjectKeyId: string | null = null;
  for (const f of fields.slice(at + 6)) {
    if (f.tagClass !== asn1.Class.CONTEXT_SPECIFIC || f.type !== 3) continue;
    for (const ext of ((f.value as Asn1[])[0]?.value as Asn1[]) ?? []) {
      const parts = ext.value as Asn1[];
      if (asn1.derToOid(parts[0].value as string) !== '2.5.29.14') continue;
      const inner = asn1.fromDer(parts[parts.length - 1].value as string);
      subjectKeyId = toHex(fromBinary(inner.value as string));
    }
  }
  return {
    tbs,
    serialHex: toHex(fromBinary(serial.value as string)),
    issuer,
    subject,
    spki,
    notBefore: timeOf(notBefore),
    notAfter: timeOf(notAfter),
    subjectKeyId,
  };
}

const der = (node: Asn1) => asn1.toDer(node).getBytes();

/** The summary of a certificate given as ASN.1. */
export function summarizeCertificate(cert: Asn1): CertificateSummary {
  const parts = certificateParts(cert);
  const subject = nameAttributes(parts.subject);
  const issuer = nameAttributes(parts.issuer);
  return {
    name: subject.get(OID_CN) ?? '',
    email: subject.get(OID_EMAIL) ?? '',
    organization: subject.get(OID_O) ?? '',
    issuer: issuer.get(OID_CN) ?? issuer.get(OID_O) ?? '',
    serial: parts.serialHex,
    validFrom: parts.notBefore,
    validTo: parts.notAfter,
    selfSigned: der(parts.subject) === der(parts.issuer),
  };
}

/** Serial numbers compare without leading zeros (an INTEGER may carry one to stay positive). */
export function sameSerial(a: string, b: string): boolean {
  const strip = (s: string) => s.toLowerCase().replace(/^0+/, '');
  return strip(a) === strip(b);
}
