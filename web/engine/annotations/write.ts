/**
 * The write: annotation records become standard PDF annotations, each with a generated appearance
 * stream, in a copy of the bytes. Notes' replies are Text annotations pointing at their parent
 * (/IRT), so threads, authors and dates survive in any viewer.
 */
import {
  PDFArray,
  PDFDict,
  PDFDocument,
  PDFHexString,
  PDFName,
  PDFRef,
  PDFString,
  type PDFFont,
  type PDFPage,
} from 'pdf-lib';
import { zlibSync } from 'fflate';
import { formatNumber, hexToRgb } from '../writer/format';
import { canEncode, loadForEdit, saveEdited, standardFont } from '../writer/helpers';
import { appendUpdate, hasSignature } from './incremental';
import { buildAppearance, type AppearanceFonts } from './appearance';
import { annotationBounds, quarterTurn } from './geometry';
import { usableRecords } from './records';
import type { AnnotationRecord, RasterText, Rect, TextRasterizer } from './types';

const SUBTYPES: Record<string, string> = {
  highlight: 'Highlight',
  underline: 'Underline',
  strikeout: 'StrikeOut',
  squiggly: 'Squiggly',
  ink: 'Ink',
  rect: 'Square',
  ellipse: 'Circle',
  line: 'Line',
  arrow: 'Line',
  polygon: 'Polygon',
  polyline: 'PolyLine',
  note: 'Text',
  text: 'FreeText',
  stamp: 'Stamp',
};

const MEASURE_SUBTYPES = { distance: 'Line', perimeter: 'PolyLine', area: 'Polygon' } as const;
const MEASURE_INTENTS = { distance: 'LineDimension', perimeter: 'PolyLineDimension', area: 'PolygonDimension' } as const;

/** The /Subtype a record is written as. */
export function subtypeOf(record: AnnotationRecord): string {
  return record.kind === 'measure' ? MEASURE_SUBTYPES[record.mode] : SUBTYPES[record.kind];
}

/** The /Name of a stamp: its kind of picture, or the preset's label reduced to A–Z and a–z. */
export function stampName(record: Extract<AnnotationRecord, { kind: 'stamp' }>): string {
  const s = record.stamp;
  if (s.type === 'sticker') return 'Sticker';
  if (s.type === 'image') return s.kind === 'signature' ? 'Signature' : 'Image';
  return s.label.replace(/[^A-Za-z]/g, '') || 'Stamp';
}

/** What /Contents holds: a measurement's label leads its comment; a preset stamp says its label. */
export function writtenContents(record: AnnotationRecord): string {
  const contents = record.contents ?? '';
  if (record.kind === 'measure') return contents ? `${record.label}\n${contents}` : record.label;
  if (record.kind === 'stamp' && record.stamp.type === 'preset' && !contents) return record.stamp.label;
  return contents;
}

/** Kinds whose appearance may hold text set in Helvetica. */
const USES_TEXT: ReadonlySet<string> = new Set(['text', 'stamp', 'measure']);

class WriterFonts implements AppearanceFonts {
  constructor(
    private readonly regular: PDFFont,
    private readonly bold: PDFFont,
  ) {}
  private font(bold: boolean): PDFFont {
    return bold ? this.bold : this.regular;
  }
  encodes(text: string, bold: boolean): boolean {
    return canEncode(this.font(bold), text);
  }
  width(text: string, size: number, bold: boolean): number {
    return this.font(bold).widthOfTextAtSize(text, size);
  }
  hex(text: string, bold: boolean): string {
    return this.font(bold).encodeText(text).toString();
  }
}

interface Fonts {
  writer: AppearanceFonts;
  refs: { regular: PDFRef; bold: PDFRef } | null;
}

/** Stands in for the fonts where a record draws no text. */
const NO_FONTS: Fonts = {
  writer: { encodes: () => false, width: () => 0, hex: () => '<>' },
  refs: null,
};

const encoder = new TextEncoder();

const numbers = (doc: PDFDocument, values: readonly number[]) => doc.context.obj(values.map((v) => (Number.isFinite(v) ? Math.round(v * 1000) / 1000 : 0)));
const text = (value: string) => PDFHexString.fromText(value);
const date = (ms: number) => PDFString.fromDate(new Date(Number.isFinite(ms) ? ms : Date.now()));

function colorArray(doc: PDFDocument, hex: string): PDFArray {
  return numbers(doc, hexToRgb(hex));
}

function borderStyle(doc: PDFDocument, width: number, dashed: boolean): PDFDict {
  const bs = doc.context.obj({ W: width, S: dashed ? 'D' : 'S' });
  if (dashed) bs.set(PDFName.of('D'), numbers(doc, [3 * width, 2 * width]));
  return bs;
}

function annotsOf(page: PDFPage): PDFArray {
  const existing = page.node.lookupMaybe(PDFName.of('Annots'), PDFArray);
  if (existing) return existing;
  const annots = page.doc.context.obj([]);
  page.node.set(PDFName.of('Annots'), annots);
  return annots;
}

/** The object that holds a page's /Annots: the array itself when it is indirect, else the page. */
function annotsHolder(page: PDFPage): PDFRef {
  const raw = page.node.get(PDFName.of('Annots'));
  return raw instanceof PDFRef ? raw : page.ref;
}

/** The entries of the record's kind. */
function kindEntries(doc: PDFDocument, dict: PDFDict, record: AnnotationRecord): void {
  const set = (key: string, value: Parameters<PDFDict['set']>[1]) => dict.set(PDFName.of(key), value);
  switch (record.kind) {
    case 'highlight':
    case 'underline':
    case 'strikeout':
    case 'squiggly':
      set('QuadPoints', numbers(doc, record.quads));
      break;
    case 'ink':
      set('InkList', doc.context.obj(record.paths.map((p) => numbers(doc, p))));
      set('BS', doc.context.obj({ W: record.width }));
      if (record.highlighter) set('IT', PDFName.of('InkHighlight'));
      break;
    case 'rect':
    case 'ellipse':
      set('BS', borderStyle(doc, record.width, record.dashed));
      if (record.fill) set('IC', colorArray(doc, record.fill));
      break;
    case 'line':
    case 'arrow':
      set('L', numbers(doc, record.points.slice(0, 4)));
      set('BS', borderStyle(doc, record.width, record.dashed));
      set('LE', doc.context.obj([PDFName.of('None'), PDFName.of(record.kind === 'arrow' ? 'OpenArrow' : 'None')]));
      break;
    case 'polygon':
    case 'polyline':
      set('Vertices', numbers(doc, record.vertices));
      set('BS', borderStyle(doc, record.width, record.dashed));
      if (record.kind === 'polygon' && record.fill) set('IC', colorArray(doc, record.fill));
      break;
    case 'measure':
      if (record.mode === 'distance') set('L', numbers(doc, record.vertices.slice(0, 4)));
      else set('Vertices', numbers(doc, record.vertices));
      set('BS', doc.context.obj({ W: record.width }));
      set('IT', PDFName.of(MEASURE_INTENTS[record.mode]));
      break;
    case 'note':
      set('Name', PDFName.of('Comment'));
      set('Open', doc.context.obj(false));
      break;
    case 'text':
      set('DA', PDFString.of(`/Helv ${formatNumber(record.fontSize)} Tf ${hexToRgb(record.color).map(formatNumber).join(' ')} rg`));
      set('IT', PDFName.of('FreeTextTypeWriter'));
      break;
    case 'stamp': {
      set('Name', PDFName.of(stampName(record)));
      // What the stamp was made from, so that it comes back editable when the file is opened again.
      // (An image stamp's picture is read back from its appearance.)
      const st = record.stamp;
      const own = doc.context.obj({ Type: st.type });
      if (st.type === 'preset') {
        own.set(PDFName.of('Label'), text(st.label));
        if (st.sub) own.set(PDFName.of('Sub'), text(st.sub));
      } else if (st.type === 'sticker') own.set(PDFName.of('Emoji'), text(st.emoji));
      else if (st.kind) own.set(PDFName.of('Kind'), text(st.kind));
      set(STAMP_SOURCE, own);
      break;
    }
  }
}

/** The private entry of a stamp annotation naming what it was made from. */
export const STAMP_SOURCE = 'PagoraStamp';

async function appearanceStream(
  doc: PDFDocument,
  record: AnnotationRecord,
  fonts: Fonts,
  raster: TextRasterizer | null,
): Promise<{ ref: PDFRef; bbox: Rect } | null> {
  const ap = await buildAppearance(record, fonts.writer, raster);
  if (!ap) return null;
  const resources = doc.context.obj({});
  if (ap.gs) {
    const gs = doc.context.obj({ Type: 'ExtGState', CA: ap.gs.opacity, ca: ap.gs.opacity });
    if (ap.gs.multiply) gs.set(PDFName.of('BM'), PDFName.of('Multiply'));
    resources.set(PDFName.of('ExtGState'), doc.context.obj({ G0: gs }));
  }
  if (ap.font && fonts.refs) resources.set(PDFName.of('Font'), doc.context.obj({ F0: ap.font === 'bold' ? fonts.refs.bold : fonts.refs.regular }));
  if (ap.image) {
    const png = ap.image instanceof Uint8Array ? ap.image : ap.image.png;
    try {
      const image = await doc.embedPng(png);
      resources.set(PDFName.of('XObject'), doc.context.obj({ Im0: image.ref }));
    } catch {
      // A picture that is not a readable PNG leaves the annotation without an appearance.
      return null;
    }
  }
  // fflate rather than the writer's own deflate, whose set-up per stream is far dearer than the
  // few hundred bytes of an appearance.
  const stream = doc.context.stream(zlibSync(encoder.encode(ap.content), { level: 6, mem: 0 }), {
    Type: 'XObject',
    Subtype: 'Form',
    BBox: numbers(doc, ap.bbox),
    Resources: resources,
    Filter: 'FlateDecode',
  });
  return { ref: doc.context.register(stream), bbox: ap.bbox };
}

/**
 * Adds the records to a loaded document. Records on pages that do not exist are left out. Returns
 * the objects holding the /Annots arrays that changed.
 */
export async function addAnnotations(doc: PDFDocument, records: readonly AnnotationRecord[], raster: TextRasterizer | null): Promise<PDFRef[]> {
  const pages = doc.getPages();
  // Helvetica is embedded (once) only when some record may draw text.
  let fonts: Fonts | null = null;
  const fontsFor = async (): Promise<Fonts> => {
    if (!fonts) {
      const regular = await standardFont(doc, false);
      const bold = await standardFont(doc, true);
      fonts = { writer: new WriterFonts(regular, bold), refs: { regular: regular.ref, bold: bold.ref } };
    }
    return fonts;
  };
  const changed = new Map<string, PDFRef>();
  for (const record of usableRecords(records)) {
    const page = pages[record.page - 1];
    if (!page || (!SUBTYPES[record.kind] && record.kind !== 'measure')) continue;
    const f = USES_TEXT.has(record.kind) ? await fontsFor() : NO_FONTS;
    const ap = await appearanceStream(doc, record, f, raster);
    const bounds = annotationBounds(record);
    const rect = ap && record.kind === 'measure' ? ap.bbox : bounds;
    const dict = doc.context.obj({
      Type: 'Annot',
      Subtype: subtypeOf(record),
      Rect: numbers(doc, rect),
      C: colorArray(doc, record.color),
      CA: clampOpacity(record.opacity),
      F: 4,
      P: page.ref,
    });
    dict.set(PDFName.of('NM'), text(record.id));
    dict.set(PDFName.of('T'), text(record.author ?? ''));
    dict.set(PDFName.of('Contents'), text(writtenContents(record)));
    dict.set(PDFName.of('M'), date(record.modified));
    dict.set(PDFName.of('CreationDate'), date(record.created));
    kindEntries(doc, dict, record);
    // A stamp or measurement placed upright on a page shown turned says so, as readers expect of stamps.
    if ((record.kind === 'stamp' || record.kind === 'measure') && quarterTurn(record.rotation) !== 0)
      dict.set(PDFName.of('Rotate'), doc.context.obj(quarterTurn(record.rotation)));
    if (ap) dict.set(PDFName.of('AP'), doc.context.obj({ N: ap.ref }));
    const ref = doc.context.register(dict);
    const annots = annotsOf(page);
    const holder = annotsHolder(page);
    changed.set(holder.toString(), holder);
    annots.push(ref);
    for (const reply of record.replies ?? []) {
      const r = doc.context.obj({
        Type: 'Annot',
        Subtype: 'Text',
        Rect: numbers(doc, bounds),
        F: 36,
        P: page.ref,
        IRT: ref,
        RT: 'R',
        Open: false,
      });
      r.set(PDFName.of('NM'), text(reply.id));
      r.set(PDFName.of('T'), text(reply.author ?? ''));
      r.set(PDFName.of('Contents'), text(reply.contents ?? ''));
      r.set(PDFName.of('M'), date(reply.created));
      r.set(PDFName.of('CreationDate'), date(reply.created));
      annots.push(doc.context.register(r));
    }
  }
  return [...changed.values()];
}

function clampOpacity(value: number): number {
  const v = Number.isFinite(value) ? value : 1;
  return Math.round(Math.min(1, Math.max(0.1, v)) * 1000) / 1000;
}

/**
 * The bytes with the records written in as PDF annotations (the input is never changed). A signed
 * document gets them as an incremental update, which leaves what was signed untouched.
 */
export async function writeAnnotations(bytes: Uint8Array, records: readonly AnnotationRecord[], raster: TextRasterizer | null = null): Promise<Uint8Array> {
  const doc = await loadForEdit(bytes);
  if (hasSignature(doc)) {
    const loaded = doc.context.largestObjectNumber;
    const changed = await addAnnotations(doc, records, raster);
    return changed.length ? appendUpdate(bytes, doc, changed, loaded) : bytes;
  }
  await addAnnotations(doc, records, raster);
  return saveEdited(doc);
}

/**
 * Texts drawn ahead of a write that runs where the rasteriser cannot (the processing worker has
 * neither the interface's canvas nor its fonts): each request the records' appearances make of the
 * rasteriser, by its arguments, with the picture it answered.
 */
export type DrawnTexts = [request: string, drawn: RasterText | null][];

const drawRequest = (args: Parameters<TextRasterizer>) => JSON.stringify(args);

/**
 * Asks the rasteriser for every text the records' appearances need, building them against the same
 * standard fonts (in an empty document) as the write does. Only kinds that draw text are built.
 */
export async function drawRecordTexts(records: readonly AnnotationRecord[], raster: TextRasterizer): Promise<DrawnTexts> {
  const drawn = new Map<string, RasterText | null>();
  const recording: TextRasterizer = async (...args) => {
    const request = drawRequest(args);
    if (!drawn.has(request)) drawn.set(request, await raster(...args));
    return drawn.get(request) ?? null;
  };
  let fonts: AppearanceFonts | null = null;
  for (const record of usableRecords(records)) {
    if (!USES_TEXT.has(record.kind)) continue;
    if (!fonts) {
      const doc = await PDFDocument.create({ updateMetadata: false });
      fonts = new WriterFonts(await standardFont(doc, false), await standardFont(doc, true));
    }
    await buildAppearance(record, fonts, recording);
  }
  return [...drawn];
}

/** A rasteriser that answers from texts drawn ahead; a request not drawn gets no picture. */
export function drawnTextRasterizer(texts: DrawnTexts): TextRasterizer {
  const drawn = new Map(texts);
  return async (...args) => drawn.get(drawRequest(args)) ?? null;
}
