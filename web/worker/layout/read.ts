/**
 * Reading a page through the engine: the page-to-layout transform, every character with its box
 * and style, and the pictures with their boxes (and, when asked, their data). Characters come out
 * in reading order: right-to-left text that the file stored in visual order is reordered, and
 * presentation forms are folded to base letters, by the same text rules the viewer uses.
 */
import type { PdfiumScope } from '../../engine/pdfium/scope';
import { bitmapToRgba } from '../../engine/pdfium/content';
import { byteColorToHex } from '../../engine/writer/format';
import { foldChar, needsFolding } from '../../engine/text/fold';
import { toLogicalOrder } from '../../engine/text/logical';
import type { Box, Char, CharStyle, Picture, PictureMode, TextStyle } from './types';

/** Affine transform [a, b, c, d, e, f]: (x, y) → (a·x + c·y + e, b·x + d·y + f). */
export type Affine = [number, number, number, number, number, number];

const DEVICE_SCALE = 64;
const OBJ_IMAGE = 3;
const OBJ_FORM = 5;
const MAX_FORM_DEPTH = 4;

export function apply(t: Affine, x: number, y: number): [number, number] {
  return [t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5]];
}

export function multiply(inner: Affine, outer: Affine): Affine {
  // inner first, then outer.
  return [
    inner[0] * outer[0] + inner[1] * outer[2],
    inner[0] * outer[1] + inner[1] * outer[3],
    inner[2] * outer[0] + inner[3] * outer[2],
    inner[2] * outer[1] + inner[3] * outer[3],
    inner[4] * outer[0] + inner[5] * outer[2] + outer[4],
    inner[4] * outer[1] + inner[5] * outer[3] + outer[5],
  ];
}

/** Bounding box in layout space of a page-space rectangle. */
export function transformRect(t: Affine, left: number, bottom: number, right: number, top: number): { x0: number; y0: number; x1: number; y1: number } {
  const pts = [apply(t, left, bottom), apply(t, right, bottom), apply(t, left, top), apply(t, right, top)];
  const xs = pts.map((p) => p[0]);
  const ys = pts.map((p) => p[1]);
  return { x0: Math.min(...xs), y0: Math.min(...ys), x1: Math.max(...xs), y1: Math.max(...ys) };
}

type RawCall = (...args: number[]) => number;

/**
 * The calls made per character and per page object, straight to the engine's WebAssembly
 * exports: the wrapped ones convert every argument and cost more than the work itself on pages
 * of thousands of characters.
 */
function engineCalls(s: PdfiumScope) {
  const raw = s.m.pdfium.wasmExports as unknown as Record<string, RawCall | undefined>;
  const pick = (name: string): RawCall => raw[name] ?? ((...args: number[]) => Number((s.m as unknown as Record<string, RawCall>)[name](...args)));
  return {
    count: pick('FPDFText_CountChars'),
    generated: pick('FPDFText_IsGenerated'),
    unicode: pick('FPDFText_GetUnicode'),
    looseBox: pick('FPDFText_GetLooseCharBox'),
    object: pick('FPDFText_GetTextObject'),
    fontSize: pick('FPDFText_GetFontSize'),
    matrix: pick('FPDFText_GetMatrix'),
    textObjectFont: pick('FPDFTextObj_GetFont'),
    fillColor: pick('FPDFPageObj_GetFillColor'),
    pageObjectCount: pick('FPDFPage_CountObjects'),
    pageObject: pick('FPDFPage_GetObject'),
    objectType: pick('FPDFPageObj_GetType'),
    formObjectCount: pick('FPDFFormObj_CountObjects'),
    formObject: pick('FPDFFormObj_GetObject'),
  };
}

/** Scratch memory and engine calls reused for a whole analysis. */
export interface Scratch {
  rect: number;
  matrix: number;
  ints: number;
  calls: ReturnType<typeof engineCalls>;
  /** Styles of the page's fonts, by engine handle (emptied per page: a closed page's fonts may go). */
  fonts: Map<number, FontStyle>;
  styles: Map<string, CharStyle>;
}

export function createScratch(s: PdfiumScope): Scratch {
  return { rect: s.mem.alloc(32), matrix: s.mem.alloc(32), ints: s.mem.alloc(16), calls: engineCalls(s), fonts: new Map(), styles: new Map() };
}

/**
 * The page-to-layout transform: three page points mapped to a device 64 times the page size with
 * no extra rotation, divided by 64, and the affine transform solved from their images.
 */
export function pageTransform(s: PdfiumScope, page: number, scratch: Scratch): { t: Affine; width: number; height: number } {
  const { m, mem } = s;
  const width = m.FPDF_GetPageWidthF(page);
  const height = m.FPDF_GetPageHeightF(page);
  const dx = scratch.ints;
  const dy = scratch.ints + 4;
  const map = (px: number, py: number): [number, number] => {
    m.FPDF_PageToDevice(page, 0, 0, Math.round(width * DEVICE_SCALE), Math.round(height * DEVICE_SCALE), 0, px, py, dx, dy);
    return [mem.i32[dx >> 2] / DEVICE_SCALE, mem.i32[dy >> 2] / DEVICE_SCALE];
  };
  const [e, f] = map(0, 0);
  const [x1, y1] = map(1000, 0);
  const [x2, y2] = map(0, 1000);
  return { t: [(x1 - e) / 1000, (y1 - f) / 1000, (x2 - e) / 1000, (y2 - f) / 1000, e, f], width, height };
}

const SUBSET_PREFIX = /^[A-Z]{6}\+/;

type FontStyle = Pick<TextStyle, 'font' | 'bold' | 'italic'>;

/** Name, weight and slant of a font, read once per font (many text objects share one). */
function readFont(s: PdfiumScope, font: number, scratch: Scratch): FontStyle {
  const { m, mem } = s;
  if (!font) return { font: '', bold: false, italic: false };
  const name = mem.readA((buf, len) => m.FPDFFont_GetBaseFontName(font, buf, len)).replace(SUBSET_PREFIX, '');
  const angle = m.FPDFFont_GetItalicAngle(font, scratch.ints) ? mem.i32[scratch.ints >> 2] : 0;
  const weight = m.FPDFFont_GetWeight(font);
  const lower = name.toLowerCase();
  return {
    font: name,
    bold: weight >= 600 || /bold|black|heavy|semibold|demi/.test(lower),
    italic: angle !== 0 || /italic|oblique/.test(lower),
  };
}

const NO_STYLE: CharStyle = Object.freeze({ font: '', bold: false, italic: false, color: '#000000' });

/** Style of a text object: its font's, and its fill colour; one record per distinct style on a page. */
function readStyle(s: PdfiumScope, obj: number, scratch: Scratch): CharStyle {
  const { mem } = s;
  if (!obj) return NO_STYLE;
  const font = scratch.calls.textObjectFont(obj);
  let style = scratch.fonts.get(font);
  if (!style) scratch.fonts.set(font, (style = readFont(s, font, scratch)));
  const c = scratch.ints;
  const color = scratch.calls.fillColor(obj, c, c + 4, c + 8, c + 12)
    ? byteColorToHex(mem.u32[c >> 2], mem.u32[(c >> 2) + 1], mem.u32[(c >> 2) + 2])
    : '#000000';
  const key = `${font}|${color}`;
  let shared = scratch.styles.get(key);
  if (!shared) scratch.styles.set(key, (shared = { ...style, color }));
  return shared;
}

/** A character code the analysis keeps: not 0, U+FFFE, U+FFFF, a lone surrogate, CR or LF. */
function isUsableCode(cp: number): boolean {
  if (cp <= 0 || cp === 0xfffe || cp === 0xffff || cp > 0x10ffff) return false;
  if (cp >= 0xd800 && cp <= 0xdfff) return false;
  return cp !== 0x0d && cp !== 0x0a;
}

const round1 = (v: number) => Math.round(v * 10) / 10;

/** One string per character code below U+3000, made once: a page repeats the same few hundred. */
const CHAR_STRINGS: string[] = [];
const charString = (cp: number) => (cp < 0x3000 ? (CHAR_STRINGS[cp] ??= String.fromCodePoint(cp)) : String.fromCodePoint(cp));

interface ObjectInfo {
  style: CharStyle;
  /** The object's font size scaled by its text and page matrices; 0 when unknown. */
  size: number;
}

/**
 * The characters of a page in the engine's order, in layout coordinates, and how many of the
 * engine's characters were kept. A page whose text cannot be loaded has none.
 */
export function readChars(s: PdfiumScope, page: number, t: Affine, scratch: Scratch): { chars: readonly Char[]; count: number } {
  const { m, mem } = s;
  const textPage = m.FPDFText_LoadPage(page);
  if (!textPage) return { chars: [], count: 0 };
  try {
    const call = scratch.calls;
    const objects = new Map<number, ObjectInfo>();
    scratch.fonts.clear();
    scratch.styles.clear();
    const raw: Char[] = [];
    const n = call.count(textPage);
    const [a, b, c, d, e, f] = t;
    let generatedSpace = false;
    for (let i = 0; i < n; i++) {
      if (call.generated(textPage, i) === 1) {
        generatedSpace = call.unicode(textPage, i) === 0x20;
        continue;
      }
      const spaceBefore = generatedSpace;
      generatedSpace = false;
      // The engine reports a hyphen that ends a line as U+0002.
      const code = call.unicode(textPage, i);
      const cp = code === 0x02 ? 0x2d : code;
      if (!isUsableCode(cp)) continue;
      if (!call.looseBox(textPage, i, scratch.rect)) continue;
      // FS_RECTF: left, top, right, bottom in page space. Read the heap afresh: it may have grown.
      const f32 = mem.f32;
      const r = scratch.rect >> 2;
      const left = f32[r];
      const top = f32[r + 1];
      const right = f32[r + 2];
      const bottom = f32[r + 3];
      // Bounding box of the four transformed corners.
      const xs0 = a * left + c * bottom + e;
      const xs1 = a * right + c * bottom + e;
      const xs2 = a * left + c * top + e;
      const xs3 = a * right + c * top + e;
      const ys0 = b * left + d * bottom + f;
      const ys1 = b * right + d * bottom + f;
      const ys2 = b * left + d * top + f;
      const ys3 = b * right + d * top + f;
      const x0 = Math.min(xs0, xs1, xs2, xs3);
      const x1 = Math.max(xs0, xs1, xs2, xs3);
      const y0 = Math.min(ys0, ys1, ys2, ys3);
      const y1 = Math.max(ys0, ys1, ys2, ys3);
      if (x1 - x0 <= 0 && cp !== 0x20) continue;
      const obj = call.object(textPage, i);
      let info = objects.get(obj);
      if (!info) objects.set(obj, (info = readObject(s, call, textPage, i, obj, scratch)));
      let size = info.size;
      const boxHeight = y1 - y0;
      if (!(size > 0.5 && size < 500) || size > 2.5 * boxHeight) size = boxHeight / 1.15;
      // One object shape for every character (spreads and late fields make V8 slower here).
      raw.push({ ch: charString(cp), i, x0, y0, x1, y1, size: round1(size), style: info.style, spaceBefore });
    }
    const count = raw.length;
    return { chars: foldChars(toLogicalOrder(raw)), count };
  } finally {
    m.FPDFText_ClosePage(textPage);
  }
}

/** Style and size shared by the characters of one text object, read once. */
function readObject(
  s: PdfiumScope,
  call: Scratch['calls'],
  textPage: number,
  i: number,
  obj: number,
  scratch: Scratch,
): ObjectInfo {
  // The engine reports the size set in the content stream; the text and page matrices scale it.
  let size = call.fontSize(textPage, i);
  if (call.matrix(textPage, i, scratch.matrix)) {
    const f32 = s.mem.f32;
    const scale = Math.hypot(f32[(scratch.matrix >> 2) + 2], f32[(scratch.matrix >> 2) + 3]);
    if (scale > 0) size *= scale;
  }
  return { style: readStyle(s, obj, scratch), size };
}

/**
 * Presentation forms → base letters. A form that stands for several letters becomes one
 * character per letter, sharing the box in reading direction.
 */
function foldChars(chars: readonly Char[]): readonly Char[] {
  if (!chars.some((c) => c.ch.charCodeAt(0) >= 0xa0 && needsFolding(c.ch))) return chars;
  const out: Char[] = [];
  for (const c of chars) {
    if (!needsFolding(c.ch)) {
      out.push(c);
      continue;
    }
    const letters = Array.from(foldChar(c.ch));
    if (letters.length === 1) out.push({ ...c, ch: letters[0] });
    else {
      const rtl = letters.some((l) => /[\u0590-\u08ff]/.test(l));
      const w = (c.x1 - c.x0) / Math.max(1, letters.length);
      letters.forEach((ch, k) => {
        const slot = rtl ? letters.length - 1 - k : k;
        out.push({ ...c, ch, x0: c.x0 + slot * w, x1: c.x0 + (slot + 1) * w });
      });
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Pictures

/** Encodes tightly packed RGBA pixels as PNG. */
export type PngEncoder = (image: { width: number; height: number; data: Uint8Array }) => Promise<Uint8Array> | Uint8Array;

function objectBounds(s: PdfiumScope, obj: number, scratch: Scratch): [number, number, number, number] | null {
  const p = scratch.rect;
  if (!s.m.FPDFPageObj_GetBounds(obj, p, p + 4, p + 8, p + 12)) return null;
  return s.mem.readFloats(p, 4) as [number, number, number, number];
}

function objectMatrix(s: PdfiumScope, obj: number, scratch: Scratch): Affine {
  if (!s.m.FPDFPageObj_GetMatrix(obj, scratch.matrix)) return [1, 0, 0, 1, 0, 0];
  return s.mem.readFloats(scratch.matrix, 6) as Affine;
}

const textDecoder = new TextDecoder('latin1');

/** The stored JPEG of an image whose only filter is DCTDecode, unless it is an Adobe (often CMYK) one. */
function passThroughJpeg(s: PdfiumScope, obj: number): Uint8Array | null {
  const { m, mem } = s;
  if (m.FPDFImageObj_GetImageFilterCount(obj) !== 1) return null;
  const filter = mem.readA((buf, len) => m.FPDFImageObj_GetImageFilter(obj, 0, buf, len));
  if (filter !== 'DCTDecode') return null;
  const size = m.FPDFImageObj_GetImageDataRaw(obj, 0, 0);
  if (size <= 0) return null;
  const buf = mem.alloc(size);
  const got = m.FPDFImageObj_GetImageDataRaw(obj, buf, size);
  if (got <= 0) return null;
  const data = mem.u8.slice(buf, buf + Math.min(size, got));
  return textDecoder.decode(data.subarray(0, 200)).includes('Adobe') ? null : data;
}

async function pictureData(s: PdfiumScope, page: number, obj: number, encodePng: PngEncoder): Promise<Pick<Picture, 'data' | 'mime'> | null> {
  const jpeg = passThroughJpeg(s, obj);
  if (jpeg) return { data: jpeg, mime: 'image/jpeg' };
  const { m, mem } = s;
  const bitmap = m.FPDFImageObj_GetRenderedBitmap(s.doc, page, obj);
  if (!bitmap) return null;
  let image: { width: number; height: number; data: Uint8Array } | null = null;
  try {
    const width = m.FPDFBitmap_GetWidth(bitmap);
    const height = m.FPDFBitmap_GetHeight(bitmap);
    const buffer = m.FPDFBitmap_GetBuffer(bitmap);
    const rgba = buffer ? bitmapToRgba(mem.u8, buffer, width, height, m.FPDFBitmap_GetStride(bitmap), m.FPDFBitmap_GetFormat(bitmap)) : null;
    if (rgba) image = { width, height, data: rgba };
  } finally {
    m.FPDFBitmap_Destroy(bitmap);
  }
  if (!image) return null;
  return { data: await encodePng(image), mime: 'image/png' };
}

/**
 * The page's pictures: image objects drawn wider and taller than 2 points, inside form objects
 * too (four levels deep). With "data", each picture also carries its bytes; pictures whose data
 * cannot be read are dropped.
 */
export async function readPictures(
  s: PdfiumScope,
  page: number,
  t: Affine,
  scratch: Scratch,
  mode: PictureMode,
  encodePng: PngEncoder,
): Promise<Picture[]> {
  if (mode === 'none') return [];
  const { m, mem } = s;
  const found: { obj: number; box: Box }[] = [];
  const walk = (count: number, objectAt: (k: number) => number, outer: Affine | null, depth: number) => {
    for (let k = 0; k < count; k++) {
      const obj = objectAt(k);
      if (!obj) continue;
      const type = scratch.calls.objectType(obj);
      if (type === OBJ_IMAGE) {
        const b = objectBounds(s, obj, scratch);
        if (!b) continue;
        // Inside a form the bounds are in the form's space.
        const e = transformRect(outer ? multiply(outer, t) : t, b[0], b[1], b[2], b[3]);
        if (e.x1 - e.x0 > 2 && e.y1 - e.y0 > 2) found.push({ obj, box: { x: e.x0, y: e.y0, w: e.x1 - e.x0, h: e.y1 - e.y0 } });
      } else if (type === OBJ_FORM && depth < MAX_FORM_DEPTH) {
        const own = objectMatrix(s, obj, scratch);
        const matrix = outer ? multiply(own, outer) : own;
        walk(scratch.calls.formObjectCount(obj), (j) => scratch.calls.formObject(obj, j), matrix, depth + 1);
      }
    }
  };
  walk(scratch.calls.pageObjectCount(page), (k) => scratch.calls.pageObject(page, k), null, 0);
  const pictures: Picture[] = [];
  for (const { obj, box } of found) {
    const ok = m.FPDFImageObj_GetImagePixelSize(obj, scratch.ints, scratch.ints + 4);
    const picture: Picture = { box, pixelWidth: ok ? mem.u32[scratch.ints >> 2] : 0, pixelHeight: ok ? mem.u32[(scratch.ints >> 2) + 1] : 0 };
    if (mode === 'data') {
      let data: Pick<Picture, 'data' | 'mime'> | null = null;
      try {
        data = await pictureData(s, page, obj, encodePng);
      } catch {
        data = null;
      }
      if (!data?.data?.length || !picture.pixelWidth || !picture.pixelHeight) continue;
      Object.assign(picture, data);
    }
    pictures.push(picture);
  }
  return pictures;
}
