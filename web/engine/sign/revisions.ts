/**
 * What was added to a file after the revision a signature covers: the objects that the later
 * revisions add or change, sorted into kinds a reader can judge (another signature, comments, form
 * entries, page content, anything else). Bookkeeping objects (cross-reference streams, object
 * streams, the form's field list, new appearance streams and resources) do not count by
 * themselves: they only serve the change they belong to.
 */
import { PDFArray, PDFDict, PDFDocument, PDFName, PDFRef, PDFStream, type PDFObject } from 'pdf-lib';

export type ChangeKind = 'signature' | 'annotations' | 'formFields' | 'pages' | 'other';

/** The order kinds are reported in. */
export const CHANGE_KINDS: readonly ChangeKind[] = ['signature', 'formFields', 'annotations', 'pages', 'other'];

const ANNOTATION_SUBTYPES = new Set([
  'Text', 'Link', 'FreeText', 'Line', 'Square', 'Circle', 'Polygon', 'PolyLine', 'Highlight', 'Underline',
  'Squiggly', 'StrikeOut', 'Stamp', 'Caret', 'Ink', 'Popup', 'FileAttachment', 'Sound', 'Movie', 'Redact',
  'Screen', 'PrinterMark', 'TrapNet', 'Watermark', '3D', 'RichMedia',
]);

async function load(bytes: Uint8Array): Promise<PDFDocument | null> {
  try {
    return await PDFDocument.load(bytes, { updateMetadata: false, ignoreEncryption: true, throwOnInvalidObject: false });
  } catch {
    return null;
  }
}

function nameOf(dict: PDFDict, key: string): string | undefined {
  const v = dict.get(PDFName.of(key));
  return v instanceof PDFName ? v.decodeText() : undefined;
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function same(a: PDFObject, b: PDFObject): boolean {
  if (a instanceof PDFStream && b instanceof PDFStream) {
    return a.dict.toString() === b.dict.toString() && sameBytes(a.getContents(), b.getContents());
  }
  if (a instanceof PDFStream || b instanceof PDFStream) return false;
  return a.toString() === b.toString();
}

/** The dictionary's entries as text, leaving some keys out. */
function without(dict: PDFDict, keys: readonly string[]): string {
  return dict
    .entries()
    .filter(([k]) => !keys.includes(k.decodeText()))
    .map(([k, v]) => `${k.toString()} ${v.toString()}`)
    .sort()
    .join('\n');
}

function classify(now: PDFObject, before: PDFObject | undefined, infoRef: string | null, ref: PDFRef): ChangeKind | null {
  const dict = now instanceof PDFStream ? now.dict : now instanceof PDFDict ? now : null;
  if (!dict) {
    // Arrays of fields, annotations, kids: they change with what they list.
    return now instanceof PDFArray ? null : before === undefined ? null : 'other';
  }
  const type = nameOf(dict, 'Type');
  if (type === 'XRef' || type === 'ObjStm') return null;
  if (ref.toString() === infoRef) return null;
  if (dict.has(PDFName.of('ByteRange')) || type === 'Sig' || type === 'DocTimeStamp') return 'signature';
  if (type === 'DSS' || type === 'VRI') return 'signature';
  const ft = nameOf(dict, 'FT');
  if (ft === 'Sig') return dict.has(PDFName.of('V')) ? 'signature' : 'formFields';
  const subtype = nameOf(dict, 'Subtype');
  if (ft || subtype === 'Widget' || (dict.has(PDFName.of('T')) && dict.has(PDFName.of('Kids')))) return 'formFields';
  if (type === 'Annot' || (subtype && ANNOTATION_SUBTYPES.has(subtype) && !(now instanceof PDFStream))) return 'annotations';
  // Pages added, removed or put in another order.
  if (type === 'Pages') return 'pages';
  if (type === 'Page') {
    if (!(before instanceof PDFDict)) return 'pages';
    return without(dict, ['Annots']) === without(before, ['Annots']) ? null : 'pages';
  }
  if (type === 'Catalog') {
    if (!(before instanceof PDFDict)) return 'other';
    return without(dict, ['AcroForm', 'DSS', 'Perms']) === without(before, ['AcroForm', 'DSS', 'Perms']) ? null : 'other';
  }
  if (dict.has(PDFName.of('Fields'))) return null;
  // New objects are the resources and appearances of whatever else changed.
  if (before === undefined) return null;
  if (now instanceof PDFStream && type !== 'Metadata') return 'pages';
  return 'other';
}

/**
 * The kinds of change that the bytes after `revisionEnd` make to the revision ending there, in
 * report order. Bytes that add no readable object count as "other".
 */
export async function changesAfter(bytes: Uint8Array, revisionEnd: number): Promise<ChangeKind[]> {
  if (revisionEnd >= bytes.length) return [];
  const [signed, current] = await Promise.all([load(bytes.subarray(0, revisionEnd)), load(bytes)]);
  if (!signed || !current) return ['other'];
  const info = current.context.trailerInfo.Info;
  const infoRef = info instanceof PDFRef ? info.toString() : null;
  const kinds = new Set<ChangeKind>();
  for (const [ref, now] of current.context.enumerateIndirectObjects()) {
    const before = signed.context.lookup(ref);
    if (before !== undefined && same(now, before)) continue;
    const kind = classify(now, before, infoRef, ref);
    if (kind) kinds.add(kind);
  }
  if (kinds.size === 0) kinds.add('other');
  return CHANGE_KINDS.filter((k) => kinds.has(k));
}
