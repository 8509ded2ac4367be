/**
 * Lossless clean-up of a document's object graph: dropping objects nothing refers to, merging
 * streams that are byte-for-byte the same, and deflating streams that were stored raw.
 */
import { zlibSync } from 'fflate';
import {
  PDFArray,
  PDFDict,
  PDFName,
  PDFNumber,
  PDFRawStream,
  PDFRef,
  PDFStream,
  type PDFContext,
  type PDFObject,
} from 'pdf-lib';

export { sweepUnreferenced } from '../../engine/writer/sweep';

const FILTER = PDFName.of('Filter');
const TYPE = PDFName.of('Type');
const METADATA = PDFName.of('Metadata');

/** The bytes of a stream as stored in the file (still encoded). */
export function storedBytes(stream: PDFStream): Uint8Array {
  return stream instanceof PDFRawStream ? stream.contents : stream.getContents();
}

/**
 * "{length}:{h1}:{h2}" with two independent 32-bit hashes in base 36: FNV-1a, and a multiplicative
 * hash mixed with its own upper bits. Together with the length, accidental equality of different
 * contents is far too unlikely to matter.
 */
export function contentHash(bytes: Uint8Array): string {
  let h1 = 2166136261;
  let h2 = 16777619;
  for (let i = 0; i < bytes.length; i++) {
    const b = bytes[i];
    h1 = Math.imul(h1 ^ b, 16777619) >>> 0;
    h2 = (Math.imul((h2 + b) >>> 0, 2246822519) >>> 0) ^ (h2 >>> 13);
    h2 >>>= 0;
  }
  return `${bytes.length}:${h1.toString(36)}:${h2.toString(36)}`;
}

/** Replaces references found in `replace` inside a direct object, at any depth. */
function rewriteRefs(obj: PDFObject, replace: Map<PDFRef, PDFRef>): void {
  if (obj instanceof PDFDict) {
    for (const [key, value] of obj.entries()) {
      if (value instanceof PDFRef) {
        const to = replace.get(value);
        if (to) obj.set(key, to);
      } else rewriteRefs(value, replace);
    }
  } else if (obj instanceof PDFArray) {
    for (let i = 0; i < obj.size(); i++) {
      const value = obj.get(i);
      if (value instanceof PDFRef) {
        const to = replace.get(value);
        if (to) obj.set(i, to);
      } else rewriteRefs(value, replace);
    }
  } else if (obj instanceof PDFStream) {
    rewriteRefs(obj.dict, replace);
  }
}

/**
 * Streams with the same dictionary (as written) and the same stored bytes become one: the first
 * stays, every reference to a later copy is pointed at it and the copies are deleted. Returns the
 * number of copies removed.
 */
export function mergeDuplicateStreams(context: PDFContext): number {
  const kept = new Map<string, PDFRef>();
  const replace = new Map<PDFRef, PDFRef>();
  for (const [ref, obj] of context.enumerateIndirectObjects()) {
    if (!(obj instanceof PDFStream)) continue;
    const key = `${obj.dict.toString()}|${contentHash(storedBytes(obj))}`;
    const first = kept.get(key);
    if (first) replace.set(ref, first);
    else kept.set(key, ref);
  }
  if (!replace.size) return 0;
  for (const [ref, obj] of context.enumerateIndirectObjects()) {
    if (!replace.has(ref)) rewriteRefs(obj, replace);
  }
  const trailer = context.trailerInfo as Record<string, PDFObject | undefined>;
  for (const field of ['Root', 'Info', 'Encrypt', 'ID'] as const) {
    const value = trailer[field];
    if (value instanceof PDFRef && replace.has(value)) trailer[field] = replace.get(value);
    else if (value) rewriteRefs(value, replace);
  }
  for (const ref of replace.keys()) context.delete(ref);
  return replace.size;
}

/** Streams shorter than this are not worth deflating. */
export const MIN_DEFLATE_BYTES = 64;
/** Deflated data is kept only when it is smaller than this share of the stored bytes. */
export const DEFLATE_KEEP_RATIO = 0.95;

/**
 * Deflates (zlib level 9) every stream stored without a filter, of at least 64 bytes and not
 * XMP metadata (which readers expect to find as plain text); kept only when it saves over 5 %.
 */
export function deflateRawStreams(context: PDFContext): number {
  let count = 0;
  for (const [ref, obj] of context.enumerateIndirectObjects()) {
    if (!(obj instanceof PDFStream) || obj.dict.has(FILTER)) continue;
    if (obj.dict.lookup(TYPE) === METADATA) continue;
    const raw = storedBytes(obj);
    if (raw.length < MIN_DEFLATE_BYTES) continue;
    const packed = zlibSync(raw, { level: 9 });
    if (packed.length >= raw.length * DEFLATE_KEEP_RATIO) continue;
    const dict = obj.dict.clone(context);
    dict.set(FILTER, PDFName.of('FlateDecode'));
    dict.set(PDFName.of('Length'), PDFNumber.of(packed.length));
    context.assign(ref, PDFRawStream.of(dict, packed));
    count++;
  }
  return count;
}
