/** Helpers around the object-level writer (pdf-lib). Pages are 0-based. */
import {
  PDFArray,
  PDFDocument,
  PDFName,
  PDFRef,
  PDFStream,
  StandardFonts,
  type PDFFont,
  type PDFPage,
} from 'pdf-lib';
import { InvalidPdfError, isEncryptedError } from '../pdfium/errors';

export type Matrix = [number, number, number, number, number, number];

/**
 * The writer pauses every few objects while it reads and writes so that the interface thread
 * keeps answering. A worker (or Node) has nothing to keep responsive: there the pauses, each a
 * timer turn of a few milliseconds, would only add seconds to a large document.
 */
const onInterfaceThread = typeof document !== 'undefined';
const PARSE_FASTEST = Number.POSITIVE_INFINITY;

/**
 * Loads for modification. The document information is left as it is, and encryption is
 * never ignored: an encrypted document fails with the writer's "EncryptedPDFError".
 * Anything else that cannot be parsed is an `InvalidPdfError`.
 */
export async function loadForEdit(bytes: Uint8Array): Promise<PDFDocument> {
  try {
    const doc = await PDFDocument.load(bytes, onInterfaceThread ? { updateMetadata: false } : { updateMetadata: false, parseSpeed: PARSE_FASTEST });
    // The parser accepts files without a usable catalog or page tree; nothing can be edited in them.
    doc.getPageCount();
    return doc;
  } catch (error) {
    if (isEncryptedError(error)) throw error;
    throw new InvalidPdfError();
  }
}

/** Writes with object streams and without regenerating form-field appearances. */
export function saveEdited(doc: PDFDocument, options: { addDefaultPage?: boolean } = {}): Promise<Uint8Array> {
  return doc.save({
    useObjectStreams: true,
    updateFieldAppearances: false,
    ...options,
    ...(onInterfaceThread ? {} : { objectsPerTick: Number.POSITIVE_INFINITY }),
  });
}

const fontCache = new WeakMap<PDFDocument, Map<boolean, Promise<PDFFont>>>();

/** Helvetica or Helvetica-Bold, embedded once per document and reused. */
export function standardFont(doc: PDFDocument, bold = false): Promise<PDFFont> {
  let fonts = fontCache.get(doc);
  if (!fonts) fontCache.set(doc, (fonts = new Map()));
  let font = fonts.get(bold);
  if (!font) {
    font = doc.embedFont(bold ? StandardFonts.HelveticaBold : StandardFonts.Helvetica);
    fonts.set(bold, font);
    font.catch(() => fonts.delete(bold));
  }
  return font;
}

/** True when the font can encode the text. */
export function canEncode(font: PDFFont, text: string): boolean {
  try {
    font.encodeText(text);
    return true;
  } catch {
    return false;
  }
}

/** The page's content streams as a list. */
export function pageContents(page: PDFPage): PDFStream[] {
  const context = page.doc.context;
  const contents = page.node.get(PDFName.of('Contents'));
  const resolved = contents instanceof PDFRef ? context.lookup(contents) : contents;
  const items = resolved instanceof PDFArray ? resolved.asArray() : resolved ? [resolved] : [];
  const streams: PDFStream[] = [];
  for (const item of items) {
    const obj = item instanceof PDFRef ? context.lookup(item) : item;
    if (obj instanceof PDFStream) streams.push(obj);
  }
  return streams;
}

/** Replaces the page's content streams. */
export function setPageContents(page: PDFPage, streams: PDFStream[]): void {
  const context = page.doc.context;
  const refs = streams.map((stream) => context.getObjectRef(stream) ?? context.register(stream));
  page.node.set(PDFName.of('Contents'), refs.length === 1 ? refs[0] : context.obj(refs));
}

/** "{objectNumber}R{generation}" (generation optional) → a reference; anything else → undefined. */
export function parseRef(text: string): PDFRef | undefined {
  const m = /^(\d+)R(\d*)$/.exec(typeof text === 'string' ? text : '');
  if (!m) return undefined;
  return PDFRef.of(Number(m[1]), m[2] ? Number(m[2]) : 0);
}

/** Rotation normalised into 0–359. */
export function normalizeRotation(degrees: number): number {
  const r = Math.round(Number.isFinite(degrees) ? degrees : 0) % 360;
  return r < 0 ? r + 360 : r;
}

/** The visible box of a page: its crop box clipped to its media box. */
export function visibleBox(page: PDFPage): { x: number; y: number; width: number; height: number } {
  const media = page.getMediaBox();
  const crop = page.getCropBox();
  const x1 = Math.max(media.x, crop.x);
  const y1 = Math.max(media.y, crop.y);
  const x2 = Math.min(media.x + media.width, crop.x + crop.width);
  const y2 = Math.min(media.y + media.height, crop.y + crop.height);
  if (x2 <= x1 || y2 <= y1) return media;
  return { x: x1, y: y1, width: x2 - x1, height: y2 - y1 };
}

export interface PageFrame {
  /** Upright width and height. */
  width: number;
  height: number;
  /** From upright page coordinates (origin lower left) to PDF space. */
  matrix: Matrix;
}

/** The upright frame of a page with crop box (x, y, w, h) and rotation r. */
export function frameOf(box: { x: number; y: number; width: number; height: number }, rotation: number): PageFrame {
  const { x, y, width: w, height: h } = box;
  switch (Math.round(normalizeRotation(rotation) / 90) % 4) {
    case 1:
      return { width: h, height: w, matrix: [0, 1, -1, 0, x + w, y] };
    case 2:
      return { width: w, height: h, matrix: [-1, 0, 0, -1, x + w, y + h] };
    case 3:
      return { width: h, height: w, matrix: [0, -1, 1, 0, x, y + h] };
    default:
      return { width: w, height: h, matrix: [1, 0, 0, 1, x, y] };
  }
}

/** The page frame used when drawing upright content onto a possibly rotated page. */
export function pageFrame(page: PDFPage): PageFrame {
  return frameOf(page.getCropBox(), page.getRotation().angle);
}

/** Width and height as displayed: swapped when the page is turned by 90 or 270 degrees. */
export async function pageSizeOf(bytes: Uint8Array, index: number): Promise<{ width: number; height: number }> {
  const doc = await loadForEdit(bytes);
  if (!Number.isInteger(index) || index < 0 || index >= doc.getPageCount()) {
    throw new Error(`Page ${index + 1} does not exist.`);
  }
  const page = doc.getPage(index);
  const { width, height } = visibleBox(page);
  const quarter = normalizeRotation(page.getRotation().angle) % 180 === 90;
  return quarter ? { width: height, height: width } : { width, height };
}

export async function countPages(bytes: Uint8Array): Promise<number> {
  return (await loadForEdit(bytes)).getPageCount();
}

