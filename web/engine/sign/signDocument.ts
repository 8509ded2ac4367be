/**
 * Signing a PDF: a signature field with its widget (and, when visible, its appearance) is added,
 * the document is written once with a fixed-size placeholder for the signature, and the byte range
 * and the CMS signature are then written into that placeholder in place, so no offset moves after
 * the save.
 *
 * A document without signatures is written anew. A document that already carries signatures gets
 * an incremental update instead: rewriting it would change the bytes the earlier signatures cover
 * and break them, while an appended revision leaves them verifiable.
 */
import {
  PDFArray,
  PDFCrossRefStream,
  PDFDict,
  PDFDocument,
  PDFHexString,
  PDFName,
  PDFNumber,
  PDFRef,
  PDFString,
  type PDFObject,
} from 'pdf-lib';
import { isEncryptedError, loadForEdit } from '../core';
import { buildSignedData } from './cms';
import { idValidAt, type OpenedId } from './digitalId';
import { signMessages } from './messages';

export type SignRect = [number, number, number, number];

export interface SignOptions {
  /** 0-based page of the signature field (default 0). */
  page?: number;
  /** The field's rectangle in PDF points of that page; none (or empty) for an invisible signature. */
  rect?: SignRect;
  reason?: string;
  location?: string;
  contactInfo?: string;
  /** The visible appearance, drawn into the rectangle. */
  appearance?: { png: Uint8Array };
  /** Signing time (default now). */
  date?: Date;
  /** Default "Signature1". */
  fieldName?: string;
}

/**
 * The writer pauses every few objects so that the interface thread keeps answering; elsewhere (a
 * worker, Node) the pauses would only add timer turns to a large document.
 */
const onInterfaceThread = typeof document !== 'undefined';

/** Hex digits reserved for the signature: room for 16,384 bytes of DER. */
export const CONTENTS_HEX_LENGTH = 32_768;
const PLACEHOLDER_NAME = '*'.repeat(10);

/** "D:YYYYMMDDHHmmssZ" in UTC. */
export function pdfDateUtc(date: Date): string {
  const p = (n: number, w = 2) => String(n).padStart(w, '0');
  return `D:${p(date.getUTCFullYear(), 4)}${p(date.getUTCMonth() + 1)}${p(date.getUTCDate())}${p(date.getUTCHours())}${p(date.getUTCMinutes())}${p(date.getUTCSeconds())}Z`;
}

/** Whether any object of the document is a signature dictionary. */
function hasSignatures(doc: PDFDocument): boolean {
  for (const [, object] of doc.context.enumerateIndirectObjects()) {
    if (object instanceof PDFDict && object.has(PDFName.of('ByteRange')) && object.has(PDFName.of('Contents'))) return true;
  }
  return false;
}

/** The largest /Size any trailer or cross-reference stream of the file declares. */
function declaredSize(bytes: Uint8Array): number {
  let size = 0;
  for (const m of decodeLatin1(bytes).matchAll(/\/Size\s+(\d+)/g)) size = Math.max(size, Number(m[1]));
  return size;
}

/** Fully qualified names of every field of the form ("parent.child"). */
function fieldNames(doc: PDFDocument, fields: PDFArray | undefined): Set<string> {
  const names = new Set<string>();
  const seen = new Set<PDFObject>();
  const walk = (array: PDFArray | undefined, prefix: string) => {
    if (!array) return;
    for (let i = 0; i < array.size(); i++) {
      const node = doc.context.lookup(array.get(i));
      if (!(node instanceof PDFDict) || seen.has(node)) continue;
      seen.add(node);
      const t = node.lookup(PDFName.of('T'));
      const own = t instanceof PDFString || t instanceof PDFHexString ? t.decodeText() : '';
      const name = own ? (prefix ? `${prefix}.${own}` : own) : prefix;
      if (name) names.add(name);
      const kids = node.lookup(PDFName.of('Kids'));
      walk(kids instanceof PDFArray ? kids : undefined, name);
    }
  };
  walk(fields, '');
  return names;
}

function textValue(text: string): PDFHexString {
  // UTF-16BE with a byte-order mark, whatever the script.
  return PDFHexString.fromText(text);
}

/** The page's appearance turned upright on a rotated page (the page's /Rotate, clockwise). */
function uprightMatrix(rotation: number): number[] | null {
  switch (((rotation % 360) + 360) % 360) {
    case 90:
      return [0, 1, -1, 0, 0, 0];
    case 180:
      return [-1, 0, 0, -1, 0, 0];
    case 270:
      return [0, -1, 1, 0, 0, 0];
    default:
      return null;
  }
}

/** The rectangle's width and height as seen on the page (swapped on a page turned a quarter). */
export function viewedSize(rect: SignRect, rotation: number): { width: number; height: number } {
  const w = Math.abs(rect[2] - rect[0]);
  const h = Math.abs(rect[3] - rect[1]);
  return (((rotation % 360) + 360) % 360) % 180 === 90 ? { width: h, height: w } : { width: w, height: h };
}

interface Prepared {
  doc: PDFDocument;
  /** Objects changed or added, for an incremental update. */
  touched: Set<string>;
  incremental: boolean;
  firstNew: number;
}

async function prepare(bytes: Uint8Array, id: OpenedId, options: SignOptions, date: Date): Promise<Prepared> {
  let doc: PDFDocument;
  try {
    doc = await loadForEdit(bytes);
  } catch (error) {
    if (isEncryptedError(error)) throw new Error(signMessages.encrypted, { cause: error });
    throw error;
  }
  const { context, catalog } = doc;
  const incremental = hasSignatures(doc);
  // New objects take numbers the file never used: the writer forgets the numbers of the object
  // streams and cross-reference streams it unpacked, and an appended revision must not reuse them.
  if (incremental) context.largestObjectNumber = Math.max(context.largestObjectNumber, declaredSize(bytes) - 1);
  const firstNew = context.largestObjectNumber + 1;
  const touched = new Set<string>();
  const touch = (ref: PDFRef) => touched.add(ref.toString());
  const rootRef = context.trailerInfo.Root as PDFRef;

  const pageIndex = options.page ?? 0;
  const page = doc.getPage(pageIndex);
  const rect: SignRect = options.rect ?? [0, 0, 0, 0];

  const sig = context.obj({
    Type: 'Sig',
    Filter: 'Adobe.PPKLite',
    SubFilter: 'adbe.pkcs7.detached',
    ByteRange: [0, PDFName.of(PLACEHOLDER_NAME), PDFName.of(PLACEHOLDER_NAME), PDFName.of(PLACEHOLDER_NAME)],
    Contents: PDFHexString.of('0'.repeat(CONTENTS_HEX_LENGTH)),
    M: PDFString.of(pdfDateUtc(date)),
    Name: textValue(id.info.name),
  });
  if (options.reason) sig.set(PDFName.of('Reason'), textValue(options.reason));
  if (options.location) sig.set(PDFName.of('Location'), textValue(options.location));
  if (options.contactInfo) sig.set(PDFName.of('ContactInfo'), textValue(options.contactInfo));
  const sigRef = context.register(sig);

  let appearanceRef: PDFRef | null = null;
  const visible = Math.abs(rect[2] - rect[0]) > 0 && Math.abs(rect[3] - rect[1]) > 0;
  if (options.appearance && visible) {
    const image = await doc.embedPng(options.appearance.png);
    await doc.flush();
    const rotation = page.getRotation().angle;
    const { width: w, height: h } = viewedSize(rect, rotation);
    const num = (n: number) => String(Math.round(n * 1000) / 1000);
    const form = context.flateStream(`q ${num(w)} 0 0 ${num(h)} 0 0 cm /Im0 Do Q`, {
      Type: 'XObject',
      Subtype: 'Form',
      BBox: [0, 0, w, h],
      Resources: { XObject: { Im0: image.ref } },
    });
    const matrix = uprightMatrix(rotation);
    if (matrix) form.dict.set(PDFName.of('Matrix'), context.obj(matrix));
    appearanceRef = context.register(form);
  }

  // The field name: the asked one, else "Signature2", "Signature3" … while the name is taken.
  let acroRef = catalog.get(PDFName.of('AcroForm'));
  let acroForm = catalog.lookupMaybe(PDFName.of('AcroForm'), PDFDict);
  if (!acroForm) {
    acroForm = context.obj({ Fields: [] });
    acroRef = context.register(acroForm);
    catalog.set(PDFName.of('AcroForm'), acroRef);
    touch(rootRef);
  } else if (acroRef instanceof PDFRef) {
    touch(acroRef);
  } else {
    touch(rootRef);
  }
  const fieldsEntry = acroForm.get(PDFName.of('Fields'));
  let fields = acroForm.lookupMaybe(PDFName.of('Fields'), PDFArray);
  if (!fields) {
    fields = context.obj([]);
    acroForm.set(PDFName.of('Fields'), fields);
  } else if (fieldsEntry instanceof PDFRef) {
    touch(fieldsEntry);
  }
  const taken = fieldNames(doc, fields);
  let name = options.fieldName || 'Signature1';
  for (let n = 2; taken.has(name); n++) name = `Signature${n}`;

  const widget = context.obj({
    Type: 'Annot',
    Subtype: 'Widget',
    FT: 'Sig',
    Rect: rect,
    V: sigRef,
    T: /^[\x20-\x7e]*$/.test(name) ? PDFString.of(name) : textValue(name),
    F: 4,
    P: page.ref,
  });
  if (appearanceRef) widget.set(PDFName.of('AP'), context.obj({ N: appearanceRef }));
  const widgetRef = context.register(widget);

  const annotsEntry = page.node.get(PDFName.of('Annots'));
  const annots = page.node.lookupMaybe(PDFName.of('Annots'), PDFArray);
  if (annots) {
    annots.push(widgetRef);
    touch(annotsEntry instanceof PDFRef ? annotsEntry : page.ref);
  } else {
    page.node.set(PDFName.of('Annots'), context.obj([widgetRef]));
    touch(page.ref);
  }
  fields.push(widgetRef);
  acroForm.set(PDFName.of('SigFlags'), PDFNumber.of(3));
  return { doc, touched, incremental, firstNew };
}

const latin1 = (text: string) => {
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
  return out;
};

function objectBytes(ref: PDFRef, object: PDFObject): Uint8Array {
  const head = latin1(`${ref.objectNumber} ${ref.generationNumber} obj\n`);
  const tail = latin1('\nendobj\n');
  const out = new Uint8Array(head.length + object.sizeInBytes() + tail.length);
  out.set(head, 0);
  object.copyBytesInto(out, head.length);
  out.set(tail, head.length + object.sizeInBytes());
  return out;
}

/** Offset of the last cross-reference section (after the last "startxref"). */
function lastXref(bytes: Uint8Array): number {
  const tail = String.fromCharCode(...bytes.subarray(Math.max(0, bytes.length - 2048)));
  const m = /startxref\s+(\d+)\s*%%EOF\s*$/.exec(tail) ?? /startxref\s+(\d+)(?![\s\S]*startxref)/.exec(tail);
  if (!m) throw new Error(signMessages.placeholderNotFound);
  return Number(m[1]);
}

/** The original bytes followed by one revision holding the changed and added objects. */
function appendRevision(original: Uint8Array, prepared: Prepared): Uint8Array {
  const { doc, touched, firstNew } = prepared;
  const { context } = doc;
  const prev = lastXref(original);
  const xrefIsStream = !/^\s*xref/.test(String.fromCharCode(...original.subarray(prev, prev + 16)));

  const objects = context
    .enumerateIndirectObjects()
    .filter(([ref]) => ref.objectNumber >= firstNew || touched.has(ref.toString()))
    .sort(([a], [b]) => a.objectNumber - b.objectNumber);

  const chunks: Uint8Array[] = [original];
  let length = original.length;
  const push = (chunk: Uint8Array) => {
    chunks.push(chunk);
    length += chunk.length;
  };
  const last = original[original.length - 1];
  if (last !== 0x0a && last !== 0x0d) push(latin1('\n'));
  const offsets: Array<[PDFRef, number]> = [];
  for (const [ref, object] of objects) {
    offsets.push([ref, length]);
    push(objectBytes(ref, object));
  }

  const trailer: Record<string, PDFObject> = {};
  const info = context.trailerInfo;
  trailer.Root = info.Root as PDFObject;
  if (info.Info) trailer.Info = info.Info as PDFObject;
  if (info.ID) trailer.ID = info.ID as PDFObject;
  const xrefAt = length;
  if (xrefIsStream) {
    const ref = context.nextRef();
    const dict = context.obj({ ...trailer, Size: ref.objectNumber + 1, Prev: prev });
    const stream = PDFCrossRefStream.create(dict, false);
    for (const [r, at] of offsets) stream.addUncompressedEntry(r, at);
    stream.addUncompressedEntry(ref, xrefAt);
    push(objectBytes(ref, stream));
  } else {
    let table = 'xref\n';
    for (let i = 0; i < offsets.length; ) {
      let j = i;
      while (j + 1 < offsets.length && offsets[j + 1][0].objectNumber === offsets[j][0].objectNumber + 1) j++;
      table += `${offsets[i][0].objectNumber} ${j - i + 1}\n`;
      for (let k = i; k <= j; k++) {
        const [r, at] = offsets[k];
        table += `${String(at).padStart(10, '0')} ${String(r.generationNumber).padStart(5, '0')} n\r\n`;
      }
      i = j + 1;
    }
    const dict = context.obj({ ...trailer, Size: context.largestObjectNumber + 1, Prev: prev });
    push(latin1(`${table}trailer\n${dict.toString()}\n`));
  }
  push(latin1(`startxref\n${xrefAt}\n%%EOF\n`));

  const out = new Uint8Array(length);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

const BYTE_RANGE = /\/ByteRange\s*\[\s*0\s+\/\*{10}\s+\/\*{10}\s+\/\*{10}\s*\]/g;

/** How far from the contents placeholder the byte range placeholder of its dictionary is looked for. */
const PLACEHOLDER_WINDOW = 4096;

/**
 * The offset of the last "<" followed by the placeholder's zero digits and ">" at or after `from`,
 * or -1. Read straight from the bytes: one backward pass counting the run of "0" before each ">".
 */
function lastContentsPlaceholder(bytes: Uint8Array, from: number): number {
  const ZERO = 0x30;
  for (let i = bytes.length - 1; i - CONTENTS_HEX_LENGTH - 1 >= from; i--) {
    if (bytes[i] !== 0x3e) continue;
    let j = i - 1;
    while (j >= from && j >= i - CONTENTS_HEX_LENGTH && bytes[j] === ZERO) j--;
    if (i - 1 - j === CONTENTS_HEX_LENGTH && bytes[j] === 0x3c) return j;
    i = j + 1;
  }
  return -1;
}

/** The last match of `pattern` in `text` (the new signature is the last one written). */
function lastMatch(pattern: RegExp, text: string): RegExpExecArray | null {
  pattern.lastIndex = 0;
  let found: RegExpExecArray | null = null;
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) found = m;
  return found;
}

/**
 * Signs `bytes` with the opened ID and returns the signed file. The input is not changed. Fails when
 * the ID is not valid at the signing time, the document is password protected, or the signature
 * does not fit its placeholder.
 */
export async function signDocument(bytes: Uint8Array, id: OpenedId, options: SignOptions = {}): Promise<Uint8Array> {
  const date = options.date ?? new Date();
  if (!idValidAt(id.info, date)) throw new Error(signMessages.idExpired);
  const prepared = await prepare(bytes, id, options, date);
  const out = prepared.incremental
    ? appendRevision(bytes, prepared)
    : await prepared.doc.save({ useObjectStreams: false, updateFieldAppearances: false, addDefaultPage: false, ...(onInterfaceThread ? {} : { objectsPerTick: Infinity }) });

  const from = prepared.incremental ? bytes.length : 0;
  const contentsAt = lastContentsPlaceholder(out, from);
  if (contentsAt < 0) throw new Error(signMessages.placeholderNotFound);
  // The byte range placeholder sits in the same dictionary as the contents: only the text around
  // the contents is decoded (one character per byte, so offsets in it are offsets in the file),
  // not the whole file, which for a large document costs more than the signature itself.
  const windowStart = Math.max(from, contentsAt - PLACEHOLDER_WINDOW);
  const windowEnd = Math.min(out.length, contentsAt + CONTENTS_HEX_LENGTH + 2 + PLACEHOLDER_WINDOW);
  const around = decodeLatin1(out.subarray(windowStart, windowEnd));
  const range = lastMatch(BYTE_RANGE, around);
  if (!range) throw new Error(signMessages.placeholderNotFound);
  range.index += windowStart - from;

  const start = contentsAt;
  const end = start + CONTENTS_HEX_LENGTH + 2;
  const written = `/ByteRange [0 ${start} ${end} ${out.length - end}]`;
  if (written.length > range[0].length) throw new Error(signMessages.placeholderTooSmall);
  out.set(latin1(written.padEnd(range[0].length, ' ')), from + range.index);

  const der = await buildSignedData([out.subarray(0, start), out.subarray(end)], id, date);
  const hex = Array.from(der, (b) => b.toString(16).padStart(2, '0')).join('');
  if (hex.length > CONTENTS_HEX_LENGTH) throw new Error(signMessages.signatureTooLarge);
  out.set(latin1(hex), start + 1);
  return out;
}

const latinDecoder = new TextDecoder('latin1');
function decodeLatin1(bytes: Uint8Array): string {
  // "latin1" decodes as windows-1252, which maps 0x80–0x9f elsewhere; only ASCII positions matter
  // here, and the decoder keeps one character per byte.
  return latinDecoder.decode(bytes);
}
