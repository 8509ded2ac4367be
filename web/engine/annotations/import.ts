/**
 * The import: a document's own annotations of the kinds comment mode edits become records, and the
 * converted annotations (with their popups and replies) are removed from the bytes, so the
 * rendering engine never draws a comment twice. Other annotations stay in the PDF untouched.
 */
import {
  PDFArray,
  PDFDict,
  PDFHexString,
  PDFName,
  PDFNumber,
  PDFRawStream,
  PDFRef,
  PDFString,
  decodePDFRawStream,
  type PDFDocument,
  type PDFObject,
} from 'pdf-lib';
import { encodePng } from '../writer/png';
import { parsePdfDate } from '../view/pdfDate';
import { rgbToHex } from '../writer/format';
import { loadForEdit, parseRef, saveEdited } from '../writer/helpers';
import { normalizeRect, quarterTurn } from './geometry';
import type { AnnotationRecord, AnnotationReply, MeasureMode, MeasureRecord, Rect, StampSpec } from './types';
import { STAMP_SOURCE } from './write';

/** The rendering engine's data of one annotation (the fields the import reads). */
export interface RawAnnotation {
  subtype?: string;
  id?: string;
  rect?: ArrayLike<number>;
  color?: ArrayLike<number> | null;
  opacity?: number;
  annotationFlags?: number;
  borderStyle?: { width?: number; style?: number };
  titleObj?: { str?: string };
  contentsObj?: { str?: string };
  creationDate?: string | null;
  modificationDate?: string | null;
  quadPoints?: ArrayLike<number> | null;
  inkLists?: ArrayLike<ArrayLike<number>>;
  lineCoordinates?: ArrayLike<number>;
  lineEndings?: string[];
  vertices?: ArrayLike<number> | Array<{ x: number; y: number }> | null;
  it?: string;
  inReplyTo?: string | null;
  defaultAppearanceData?: { fontSize?: number; fontColor?: ArrayLike<number> | null };
  textContent?: string[] | null;
  [field: string]: unknown;
}

/** What the rendering engine leaves out, read from the annotation's dictionary by the writer. */
export interface AnnotationExtras {
  opacity?: number;
  fill?: string | null;
  width?: number;
  dashed?: boolean;
  /** False when the dictionary has no usable /Rect. */
  hasRect?: boolean;
  /**
   * A line's /L as written: the rendering engine hands out its bounding box instead, which turns
   * a line falling to the right into one rising to the right and an arrow's head around.
   */
  line?: number[];
  /** What a stamp written here was made from; other stamps have none and stay in the PDF. */
  stamp?: StampSpec;
  /** An ink annotation's own drawing (SVG path data in page space), when its appearance is only paths. */
  drawing?: string;
  /** /Rotate of a stamp or measurement placed upright on a turned page (90, 180, 270). */
  rotation?: number;
}

export const SUPPORTED_SUBTYPES: ReadonlySet<string> = new Set([
  'Highlight',
  'Underline',
  'StrikeOut',
  'Squiggly',
  'Ink',
  'Square',
  'Circle',
  'Line',
  'Polygon',
  'PolyLine',
  'Text',
  'FreeText',
  // Only the stamps written here, which say what they were made from (others stay in the PDF).
  'Stamp',
]);

const HIDDEN = 2;
const NO_VIEW = 32;
/** Annotation colour when the annotation has none. */
const DEFAULT_COLOR = '#FFD60A';

const MARKUP: Record<string, 'highlight' | 'underline' | 'strikeout' | 'squiggly'> = {
  Highlight: 'highlight',
  Underline: 'underline',
  StrikeOut: 'strikeout',
  Squiggly: 'squiggly',
};

const finite = (values: readonly number[]) => values.every((v) => Number.isFinite(v));
const list = (values: ArrayLike<number> | null | undefined): number[] => (values ? Array.from(values, Number) : []);

function flatVertices(v: RawAnnotation['vertices']): number[] {
  if (!v) return [];
  const arr = Array.from(v as ArrayLike<unknown>);
  if (arr.length > 0 && typeof arr[0] === 'object' && arr[0] !== null) return (arr as Array<{ x: number; y: number }>).flatMap((p) => [Number(p.x), Number(p.y)]);
  return arr.map(Number);
}

function dateOf(text: string | null | undefined): number | null {
  return parsePdfDate(text)?.getTime() ?? null;
}

function colorOf(c: ArrayLike<number> | null | undefined): string | null {
  return c && c.length >= 3 ? rgbToHex(c, 255) : null;
}

function rectCorners(r: Rect): number[] {
  // Upper-left, upper-right, lower-left, lower-right.
  return [r[0], r[3], r[2], r[3], r[0], r[1], r[2], r[1]];
}

const emptyRect = (r: Rect) => !(r[2] - r[0] > 0 && r[3] - r[1] > 0);

/** Measurement intents this writer uses for measurements. */
const MEASURE_INTENTS: Record<string, MeasureMode> = {
  LineDimension: 'distance',
  PolyLineDimension: 'perimeter',
  PolygonDimension: 'area',
};

function measureParts(contents: string): { label: string; contents: string } {
  const i = contents.indexOf('\n');
  return i < 0 ? { label: contents, contents: '' } : { label: contents.slice(0, i), contents: contents.slice(i + 1) };
}

const withRotation = (record: MeasureRecord, extras: AnnotationExtras | undefined): MeasureRecord =>
  extras?.rotation ? { ...record, rotation: extras.rotation } : record;

/** One annotation as a record, or null when it is not converted (it then stays in the PDF). */
function convert(a: RawAnnotation, page: number, extras: AnnotationExtras | undefined, now: number): AnnotationRecord | null {
  const subtype = a.subtype ?? '';
  const rect = normalizeRect(list(a.rect).concat([0, 0, 0, 0]).slice(0, 4));
  if (!finite(rect)) return null;
  const noRect = extras?.hasRect === false || emptyRect(rect);
  const created = dateOf(a.creationDate) ?? dateOf(a.modificationDate) ?? now;
  const common = {
    id: `pdf-${a.id}`,
    page,
    author: a.titleObj?.str ?? '',
    contents: a.contentsObj?.str ?? '',
    created,
    modified: dateOf(a.modificationDate) ?? created,
    color: colorOf(a.color) ?? DEFAULT_COLOR,
    opacity: Math.min(1, Math.max(0.1, extras?.opacity ?? a.opacity ?? 1)),
    replies: [] as AnnotationReply[],
  };
  const width = extras?.width ?? a.borderStyle?.width ?? 1;
  const fill = extras?.fill ?? null;
  // Style 2 is the engine's "dashed".
  const dashed = extras?.dashed ?? a.borderStyle?.style === 2;
  const markupKind = MARKUP[subtype];
  if (markupKind) {
    const quads = list(a.quadPoints);
    if (quads.length >= 8 && quads.length % 8 === 0 && finite(quads)) return { ...common, kind: markupKind, quads };
    if (noRect) return null;
    return { ...common, kind: markupKind, quads: rectCorners(rect) };
  }
  switch (subtype) {
    case 'Ink': {
      const paths = Array.from(a.inkLists ?? [], (p) => list(p)).filter((p) => p.length >= 2 && finite(p));
      if (paths.length === 0) return null;
      const record = { ...common, kind: 'ink' as const, paths, width, highlighter: a.it === 'InkHighlight' };
      // Another program's smoothed strokes stay as they were drawn until the record is changed.
      return extras?.drawing ? { ...record, kept: { modified: record.modified, d: extras.drawing } } : record;
    }
    case 'Square':
    case 'Circle':
      if (noRect) return null;
      return { ...common, kind: subtype === 'Square' ? 'rect' : 'ellipse', rect, width, fill, dashed };
    case 'Line': {
      const l = extras?.line ?? list(a.lineCoordinates);
      const points = l.length >= 4 && finite(l) ? l.slice(0, 4) : noRect ? null : [rect[0], rect[1], rect[2], rect[3]];
      if (!points) return null;
      const mode = a.it ? MEASURE_INTENTS[a.it] : undefined;
      if (mode === 'distance') return withRotation({ ...common, ...measureParts(common.contents), kind: 'measure', mode, vertices: points, width }, extras);
      const arrow = a.lineEndings?.[1] === 'OpenArrow' && a.lineEndings?.[0] === 'None';
      return { ...common, kind: arrow ? 'arrow' : 'line', points, width, dashed };
    }
    case 'Polygon':
    case 'PolyLine': {
      const vertices = flatVertices(a.vertices);
      if (vertices.length < 4 || !finite(vertices)) return null;
      const mode = a.it ? MEASURE_INTENTS[a.it] : undefined;
      if (mode && mode !== 'distance') return withRotation({ ...common, ...measureParts(common.contents), kind: 'measure', mode, vertices, width }, extras);
      return subtype === 'Polygon'
        ? { ...common, kind: 'polygon', vertices, width, fill, dashed }
        : { ...common, kind: 'polyline', vertices, width, fill: null, dashed };
    }
    case 'Text':
      if (noRect) return null;
      return { ...common, kind: 'note', rect: [rect[0], rect[3] - 22, rect[0] + 22, rect[3]] };
    case 'FreeText': {
      if (noRect) return null;
      const da = a.defaultAppearanceData;
      const lines = Array.isArray(a.textContent) && a.textContent.length > 0 ? a.textContent.join('\n') : null;
      return {
        ...common,
        kind: 'text',
        contents: lines ?? common.contents,
        rect,
        fontSize: da?.fontSize && da.fontSize > 0 ? da.fontSize : 12,
        color: colorOf(da?.fontColor) ?? common.color,
        fill: null,
        border: false,
      };
    }
    case 'Stamp': {
      const stamp = extras?.stamp;
      if (!stamp || noRect) return null;
      // A preset stamp written without a comment carries its label as /Contents.
      const contents = stamp.type === 'preset' && common.contents === stamp.label ? '' : common.contents;
      const record = { ...common, contents, kind: 'stamp' as const, rect, stamp, color: stamp.type === 'sticker' ? '#000000' : common.color };
      return extras?.rotation ? { ...record, rotation: extras.rotation } : record;
    }
    default:
      return null;
  }
}

export interface ImportResult {
  records: AnnotationRecord[];
  /** Library ids of the annotations to remove from the bytes: the converted ones and their replies. */
  removed: string[];
}

/** Converts one page's annotations (the rendering engine's data, every intent) into records. */
export function importAnnotations(
  annots: readonly RawAnnotation[],
  page: number,
  options: { extras?: ReadonlyMap<string, AnnotationExtras>; now?: number } = {},
): ImportResult {
  const now = options.now ?? Date.now();
  const records: AnnotationRecord[] = [];
  const removed: string[] = [];
  const byLibraryId = new Map<string, AnnotationRecord>();
  const replies: RawAnnotation[] = [];
  for (const a of annots) {
    if (!a || typeof a.id !== 'string' || !SUPPORTED_SUBTYPES.has(a.subtype ?? '')) continue;
    // A reply is held back for its parent before the visibility flags are looked at: replies are
    // written without a view of their own.
    if (a.subtype === 'Text' && a.inReplyTo) {
      replies.push(a);
      continue;
    }
    const flags = a.annotationFlags ?? 0;
    if (flags & (HIDDEN | NO_VIEW)) continue;
    let record: AnnotationRecord | null = null;
    try {
      record = convert(a, page, options.extras?.get(a.id), now);
    } catch {
      record = null;
    }
    if (!record) continue;
    records.push(record);
    removed.push(a.id);
    byLibraryId.set(a.id, record);
  }
  for (const r of replies) {
    const parent = byLibraryId.get(r.inReplyTo!);
    if (!parent) continue;
    parent.replies.push({
      id: `pdf-${r.id}`,
      author: r.titleObj?.str ?? '',
      contents: r.contentsObj?.str ?? '',
      created: dateOf(r.creationDate) ?? dateOf(r.modificationDate) ?? now,
    });
    removed.push(r.id!);
  }
  return { records, removed };
}

// ------------------------------------------------------------------ the writer's side

function num(obj: PDFObject | undefined): number | undefined {
  return obj instanceof PDFNumber && Number.isFinite(obj.asNumber()) ? obj.asNumber() : undefined;
}

function refKey(ref: PDFRef): string {
  return ref.generationNumber === 0 ? `${ref.objectNumber}R` : `${ref.objectNumber}R${ref.generationNumber}`;
}

function extrasOf(dict: PDFDict): AnnotationExtras {
  const extras: AnnotationExtras = {};
  const ca = num(dict.lookup(PDFName.of('CA')));
  if (ca !== undefined) extras.opacity = ca;
  const ic = dict.lookup(PDFName.of('IC'));
  if (ic instanceof PDFArray) {
    const values = ic.asArray().map((v) => num(v instanceof PDFRef ? dict.context.lookup(v) : v) ?? NaN);
    extras.fill = values.length === 3 && values.every(Number.isFinite) ? rgbToHex(values) : null;
  }
  const bs = dict.lookup(PDFName.of('BS'));
  const border = dict.lookup(PDFName.of('Border'));
  if (bs instanceof PDFDict) {
    extras.width = num(bs.lookup(PDFName.of('W'))) ?? 1;
    const style = bs.lookup(PDFName.of('S'));
    extras.dashed = style instanceof PDFName && style.asString() === '/D';
  } else if (border instanceof PDFArray) {
    const values = border.asArray();
    extras.width = values.length >= 3 ? (num(values[2]) ?? 1) : 1;
    extras.dashed = values.length >= 4 && values[3] instanceof PDFArray;
  } else {
    // Without /BS or /Border a border is 1 point wide.
    extras.width = 1;
  }
  const line = dict.lookup(PDFName.of('L'));
  if (line instanceof PDFArray && line.size() === 4) {
    const values = line.asArray().map((v) => num(v) ?? NaN);
    if (values.every(Number.isFinite)) extras.line = values;
  }
  const stamp = stampSource(dict);
  if (stamp) extras.stamp = stamp;
  const rotation = quarterTurn(num(dict.lookup(PDFName.of('Rotate'))));
  if (rotation !== 0) extras.rotation = rotation;
  const subtype = dict.lookup(PDFName.of('Subtype'));
  if (subtype instanceof PDFName && subtype.asString() === '/Ink') {
    const drawing = appearanceDrawing(dict);
    if (drawing) extras.drawing = drawing;
  }
  const rect = dict.lookup(PDFName.of('Rect'));
  extras.hasRect = rect instanceof PDFArray && rect.size() === 4 && rect.asArray().every((v) => num(v) !== undefined);
  return extras;
}

function textOf(obj: PDFObject | undefined): string | undefined {
  return obj instanceof PDFString || obj instanceof PDFHexString ? obj.decodeText() : undefined;
}

/** Bytes of a stream with its filters undone, or null when they cannot be. */
function streamBytes(obj: PDFObject | undefined): Uint8Array | null {
  if (!(obj instanceof PDFRawStream)) return null;
  try {
    return decodePDFRawStream(obj).decode();
  } catch {
    return null;
  }
}

/** The picture of an image stamp's appearance (/Im0, 8-bit grey or RGB with a soft mask) as PNG. */
function appearancePicture(dict: PDFDict): Uint8Array | null {
  const lookup = (d: PDFDict | undefined, key: string) => d?.lookup(PDFName.of(key));
  const ap = lookup(dict, 'AP');
  const normal = ap instanceof PDFDict ? lookup(ap, 'N') : undefined;
  if (!(normal instanceof PDFRawStream)) return null;
  const resources = lookup(normal.dict, 'Resources');
  const xobjects = resources instanceof PDFDict ? lookup(resources, 'XObject') : undefined;
  const image = xobjects instanceof PDFDict ? lookup(xobjects, 'Im0') : undefined;
  if (!(image instanceof PDFRawStream)) return null;
  const width = num(lookup(image.dict, 'Width'));
  const height = num(lookup(image.dict, 'Height'));
  const space = lookup(image.dict, 'ColorSpace');
  const channels = space instanceof PDFName && space.asString() === '/DeviceGray' ? 1 : space instanceof PDFName && space.asString() === '/DeviceRGB' ? 3 : 0;
  const pixels = streamBytes(image);
  if (!width || !height || !channels || num(lookup(image.dict, 'BitsPerComponent')) !== 8 || !pixels) return null;
  const count = width * height;
  if (pixels.length < count * channels) return null;
  const mask = lookup(image.dict, 'SMask');
  const alpha = mask instanceof PDFRawStream ? streamBytes(mask) : null;
  const rgba = new Uint8Array(count * 4);
  for (let i = 0; i < count; i++) {
    for (let c = 0; c < 3; c++) rgba[i * 4 + c] = pixels[i * channels + (channels === 3 ? c : 0)];
    rgba[i * 4 + 3] = alpha && alpha.length >= count ? alpha[i] : 255;
  }
  return encodePng(width, height, 4, rgba);
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

type M6 = [number, number, number, number, number, number];
const multiply = (a: M6, b: M6): M6 => [
  a[0] * b[0] + a[1] * b[2],
  a[0] * b[1] + a[1] * b[3],
  a[2] * b[0] + a[3] * b[2],
  a[2] * b[1] + a[3] * b[3],
  a[4] * b[0] + a[5] * b[2] + b[4],
  a[4] * b[1] + a[5] * b[3] + b[5],
];
const numbersOf = (obj: PDFObject | undefined, n: number): number[] | null => {
  if (!(obj instanceof PDFArray) || obj.size() !== n) return null;
  const values = obj.asArray().map((v) => num(v) ?? NaN);
  return values.every(Number.isFinite) ? values : null;
};

/** Operators of path construction and painting, graphics state and colour: all a drawing may hold. */
const DRAWING_OPS = new Set(['m', 'l', 'c', 'v', 'y', 'h', 're', 'S', 's', 'f', 'F', 'f*', 'B', 'B*', 'b', 'b*', 'n', 'q', 'Q', 'cm', 'w', 'J', 'j', 'M', 'd', 'i', 'gs', 'RG', 'rg', 'G', 'g', 'K', 'k', 'CS', 'cs', 'SC', 'sc', 'SCN', 'scn', 'ri']);

/**
 * The paths of an annotation's normal appearance in page space, as SVG path data (M, L, C, Z), when
 * the appearance is made of paths alone; null when it draws anything else (text, pictures,
 * shadings) or cannot be read. The form is placed on the annotation's rectangle as readers place
 * it: its box, transformed by its matrix, is fitted to the rectangle.
 */
function appearanceDrawing(dict: PDFDict): string | null {
  const ap = dict.lookup(PDFName.of('AP'));
  const normal = ap instanceof PDFDict ? ap.lookup(PDFName.of('N')) : undefined;
  if (!(normal instanceof PDFRawStream)) return null;
  const content = streamBytes(normal);
  const bbox = numbersOf(normal.dict.lookup(PDFName.of('BBox')), 4);
  const rect = numbersOf(dict.lookup(PDFName.of('Rect')), 4);
  if (!content || !bbox || !rect) return null;
  const matrix = (numbersOf(normal.dict.lookup(PDFName.of('Matrix')), 6) ?? [1, 0, 0, 1, 0, 0]) as M6;
  const corners = [
    [bbox[0], bbox[1]],
    [bbox[2], bbox[1]],
    [bbox[0], bbox[3]],
    [bbox[2], bbox[3]],
  ].map(([x, y]) => [matrix[0] * x + matrix[2] * y + matrix[4], matrix[1] * x + matrix[3] * y + matrix[5]]);
  const tx = corners.map((c) => c[0]);
  const ty = corners.map((c) => c[1]);
  const [x0, y0, x1, y1] = [Math.min(...tx), Math.min(...ty), Math.max(...tx), Math.max(...ty)];
  const r = normalizeRect(rect);
  if (!(x1 - x0 > 0 && y1 - y0 > 0)) return null;
  const sx = (r[2] - r[0]) / (x1 - x0);
  const sy = (r[3] - r[1]) / (y1 - y0);
  let ctm = multiply(matrix, [sx, 0, 0, sy, r[0] - x0 * sx, r[1] - y0 * sy]);
  const stack: M6[] = [];
  const operands: number[] = [];
  const d: string[] = [];
  const pt = (x: number, y: number) => {
    const px = ctm[0] * x + ctm[2] * y + ctm[4];
    const py = ctm[1] * x + ctm[3] * y + ctm[5];
    return `${Math.round(px * 1000) / 1000} ${Math.round(py * 1000) / 1000}`;
  };
  let current: [number, number] = [0, 0];
  const text = new TextDecoder('latin1').decode(content);
  for (const token of text.match(/\/[^\s/[\]()<>{}%]+|[+-]?(?:\d+\.?\d*|\.\d+)|[A-Za-z'"*]+|\[|\]|\(|<|%[^\n\r]*/g) ?? []) {
    if (token.startsWith('%') || token.startsWith('/') || token === '[' || token === ']') continue;
    if (token === '(' || token === '<') return null;
    const value = Number(token);
    if (Number.isFinite(value) && /^[+-]?[\d.]/.test(token)) {
      operands.push(value);
      continue;
    }
    if (!DRAWING_OPS.has(token)) return null;
    const o = operands.splice(0);
    switch (token) {
      case 'q':
        stack.push(ctm);
        break;
      case 'Q':
        ctm = stack.pop() ?? ctm;
        break;
      case 'cm':
        if (o.length === 6) ctm = multiply(o as M6, ctm);
        break;
      case 'm':
      case 'l':
        if (o.length < 2) return null;
        d.push(`${token === 'm' ? 'M' : 'L'} ${pt(o[0], o[1])}`);
        current = [o[0], o[1]];
        break;
      case 'c':
        if (o.length < 6) return null;
        d.push(`C ${pt(o[0], o[1])} ${pt(o[2], o[3])} ${pt(o[4], o[5])}`);
        current = [o[4], o[5]];
        break;
      case 'v':
        if (o.length < 4) return null;
        d.push(`C ${pt(current[0], current[1])} ${pt(o[0], o[1])} ${pt(o[2], o[3])}`);
        current = [o[2], o[3]];
        break;
      case 'y':
        if (o.length < 4) return null;
        d.push(`C ${pt(o[0], o[1])} ${pt(o[2], o[3])} ${pt(o[2], o[3])}`);
        current = [o[2], o[3]];
        break;
      case 'h':
        d.push('Z');
        break;
      case 're':
        if (o.length < 4) return null;
        d.push(`M ${pt(o[0], o[1])} L ${pt(o[0] + o[2], o[1])} L ${pt(o[0] + o[2], o[1] + o[3])} L ${pt(o[0], o[1] + o[3])} Z`);
        break;
    }
  }
  // Straight segments are what the points give anyway; only a smoothed drawing is worth keeping.
  return d.some((part) => part.startsWith('C')) ? d.join(' ') : null;
}

/** What a stamp written here was made from (its private entry), or undefined. */
function stampSource(dict: PDFDict): StampSpec | undefined {
  const own = dict.lookup(PDFName.of(STAMP_SOURCE));
  if (!(own instanceof PDFDict)) return undefined;
  const type = own.lookup(PDFName.of('Type'));
  const kind = type instanceof PDFName ? type.decodeText() : '';
  const field = (key: string) => textOf(own.lookup(PDFName.of(key)));
  if (kind === 'preset') {
    const label = field('Label');
    if (!label) return undefined;
    const sub = field('Sub');
    return sub ? { type: 'preset', label, sub } : { type: 'preset', label };
  }
  if (kind === 'sticker') {
    const emoji = field('Emoji');
    return emoji ? { type: 'sticker', emoji } : undefined;
  }
  if (kind === 'image') {
    const png = appearancePicture(dict);
    if (!png) return undefined;
    const imageKind = field('Kind');
    return imageKind ? { type: 'image', png: toBase64(png), kind: imageKind } : { type: 'image', png: toBase64(png) };
  }
  return undefined;
}

/**
 * Annotations written as direct dictionaries inside a page's /Annots (as some generators do) have
 * no object number, so the rendering engine names them with a made-up id that points nowhere. Each
 * becomes an object of its own in the loaded document, and the engine's data of the page is given
 * the new references (matched by subtype and rectangle, in order), so that it converts and is
 * removed like any other.
 */
export function adoptDirectAnnotations(doc: PDFDocument, pageIndex: number, raw: readonly RawAnnotation[]): RawAnnotation[] {
  const page = doc.getPages()[pageIndex];
  const annots = page?.node.lookupMaybe(PDFName.of('Annots'), PDFArray);
  if (!annots || raw.every((a) => typeof a?.id !== 'string' || parseRef(a.id))) return [...raw];
  const adopted: Array<{ id: string; subtype: string; rect: number[] }> = [];
  annots.asArray().forEach((entry, i) => {
    if (!(entry instanceof PDFDict)) return;
    const ref = doc.context.register(entry);
    annots.set(i, ref);
    const subtype = entry.lookup(PDFName.of('Subtype'));
    const rect = entry.lookup(PDFName.of('Rect'));
    adopted.push({
      id: refKey(ref),
      subtype: subtype instanceof PDFName ? subtype.decodeText() : '',
      rect: rect instanceof PDFArray ? normalizeRect(rect.asArray().map((v) => num(v) ?? NaN)) : [],
    });
  });
  const near = (a: ArrayLike<number> | undefined, b: number[]) =>
    !!a && a.length === 4 && b.length === 4 && normalizeRect(Array.from(a, Number)).every((v, k) => Math.abs(v - b[k]) < 0.01);
  return raw.map((a) => {
    if (typeof a?.id !== 'string' || parseRef(a.id)) return a;
    const i = adopted.findIndex((d) => d.subtype === a.subtype && near(a.rect, d.rect));
    if (i < 0) return a;
    const [match] = adopted.splice(i, 1);
    return { ...a, id: match.id };
  });
}

/** What the rendering engine leaves out of each annotation of the document, by library id. */
export function readAnnotationExtras(doc: PDFDocument): Map<string, AnnotationExtras> {
  const out = new Map<string, AnnotationExtras>();
  for (const page of doc.getPages()) {
    const annots = page.node.lookupMaybe(PDFName.of('Annots'), PDFArray);
    if (!annots) continue;
    for (const entry of annots.asArray()) {
      if (!(entry instanceof PDFRef)) continue;
      const dict = doc.context.lookup(entry);
      if (dict instanceof PDFDict) out.set(refKey(entry), extrasOf(dict));
    }
  }
  return out;
}

/**
 * Removes the annotations with the given library ids from a loaded document, with every
 * annotation whose /Parent or /IRT points at one of them (popups and replies). Returns whether
 * anything changed.
 */
export function removeFromDocument(doc: PDFDocument, ids: readonly string[]): boolean {
  const refs = new Set(ids.map((id) => parseRef(id)).filter((r): r is PDFRef => r !== undefined).map(refKey));
  if (refs.size === 0) return false;
  const points = (dict: PDFDict, key: string) => {
    const raw = dict.get(PDFName.of(key));
    return raw instanceof PDFRef && refs.has(refKey(raw));
  };
  let changed = false;
  for (const page of doc.getPages()) {
    const annots = page.node.lookupMaybe(PDFName.of('Annots'), PDFArray);
    if (!annots) continue;
    const kept = annots.asArray().filter((entry) => {
      if (entry instanceof PDFRef && refs.has(refKey(entry))) return false;
      const dict = entry instanceof PDFRef ? doc.context.lookup(entry) : entry;
      if (dict instanceof PDFDict && (points(dict, 'Parent') || points(dict, 'IRT'))) return false;
      return true;
    });
    if (kept.length === annots.size()) continue;
    changed = true;
    page.node.set(PDFName.of('Annots'), doc.context.obj(kept));
  }
  return changed;
}

/** The bytes without the given annotations and everything attached to them. */
export async function removeAnnotations(bytes: Uint8Array, ids: readonly string[]): Promise<Uint8Array> {
  if (!ids.some((id) => parseRef(id))) return bytes;
  const doc = await loadForEdit(bytes);
  if (!removeFromDocument(doc, ids)) return bytes;
  return saveEdited(doc);
}
