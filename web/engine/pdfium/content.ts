/**
 * Content-level operations on PDFium: page objects, text replacement, object
 * transforms, image data, redaction and the security layer. Pages are 0-based.
 */
import { byteColorToHex } from '../writer/format';
import { engineMessages } from './errors';
import { imageDimensions } from './imageHeader';
import { modifyDocument, rawCall, withDocument, type PdfiumScope } from './scope';
import { finishRedaction, type FontLoader, type PaintedArea } from '../redaction/finish';
import { prepareRedaction } from '../redaction/prepare';
import { removeGraphics } from '../redaction/graphics';
import { normalizeRect } from '../redaction/rects';

export type Rect = [number, number, number, number];
export type Matrix = [number, number, number, number, number, number];

const OBJ_TEXT = 1;
const OBJ_PATH = 2;
const OBJ_IMAGE = 3;
const COLOR_INTERIOR = 1;
const SUBTYPE_REDACT = 28;

export interface TextObjectInfo {
  index: number;
  text: string;
  /** [left, bottom, right, top] in PDF space. */
  bounds: Rect;
  /** Baseline start of the object's first character. */
  origin: [number, number];
  fontName: string;
  fontSize: number;
  color: string;
  bold: boolean;
  italic: boolean;
  matrix: Matrix;
}

export interface ImageObjectInfo {
  index: number;
  bounds: Rect;
  matrix: Matrix;
  pixelWidth: number;
  pixelHeight: number;
}

export interface PageObjects {
  texts: TextObjectInfo[];
  images: ImageObjectInfo[];
  /** Number of path objects. */
  paths: number;
}

/**
 * The text of a text object. The engine reports a hyphen that ends a line (a word broken across
 * lines) as U+0002; it is a hyphen on the page and reads as one.
 */
function objectText(s: PdfiumScope, obj: number, textPage: number): string {
  return s.mem.readW((buf, len) => s.m.FPDFTextObj_GetText(obj, textPage, buf, len)).replaceAll(String.fromCharCode(2), '-');
}

function withTextPage<T>(s: PdfiumScope, page: number, fn: (textPage: number) => T): T {
  const textPage = s.m.FPDFText_LoadPage(page);
  try {
    return fn(textPage);
  } finally {
    if (textPage) s.m.FPDFText_ClosePage(textPage);
  }
}

interface ObjectTextState {
  text: string;
  posY: number;
  /** Count of other objects' non-space characters when this object's last character was read. */
  mark: number;
}

/**
 * The text of every text object of a page, with each object's first character origin, in one
 * pass over the text page. The same as asking the engine for each object's text, which walks all
 * characters of the page for every object (seconds on a page of a few thousand objects): a space
 * that follows an object's character belongs to it, and a line break separates its characters
 * that stand on another baseline after other text came between.
 */
function pageObjectTexts(s: PdfiumScope, textPage: number): Map<number, { text: string; origin?: [number, number] }> {
  const { mem } = s;
  const textObject = rawCall(s, 'FPDFText_GetTextObject');
  const unicodeOf = rawCall(s, 'FPDFText_GetUnicode');
  const charOrigin = rawCall(s, 'FPDFText_GetCharOrigin');
  const states = new Map<number, ObjectTextState>();
  const origins = new Map<number, [number, number]>();
  const xy = mem.alloc(16);
  const originOf = (i: number): [number, number] | null =>
    charOrigin(textPage, i, xy, xy + 8) ? [mem.f64[xy >> 3], mem.f64[(xy >> 3) + 1]] : null;
  let nonSpace = 0;
  /** The object the previous character belonged to, while no other character came between. */
  let previous = 0;
  const count = rawCall(s, 'FPDFText_CountChars')(textPage);
  for (let i = 0; i < count; i++) {
    const obj = textObject(textPage, i);
    const unicode = unicodeOf(textPage, i);
    if (obj) {
      let st = states.get(obj);
      if (!st) {
        st = { text: '', posY: 0, mark: 0 };
        states.set(obj, st);
        const origin = originOf(i);
        if (origin) origins.set(obj, origin);
      }
      if (previous !== obj && nonSpace > st.mark) {
        const y = originOf(i)?.[1] ?? st.posY;
        if (Math.abs(st.posY - y) > 0) {
          st.posY = y;
          if (st.text) st.text += '\r\n';
        }
      }
      // U+0002 is the engine's mark for a hyphen that ends a line: a hyphen on the page.
      if (unicode) st.text += unicode === 2 ? '-' : String.fromCodePoint(unicode);
    }
    // What the character is to every other object.
    if (unicode === 0x20) {
      if (previous && previous !== obj) states.get(previous)!.text += ' ';
    } else {
      nonSpace++;
    }
    if (obj) states.get(obj)!.mark = nonSpace;
    previous = obj;
  }
  const out = new Map<number, { text: string; origin?: [number, number] }>();
  for (const [obj, st] of states) out.set(obj, { text: st.text, origin: origins.get(obj) });
  return out;
}

const round1 = (v: number) => Math.round(v * 10) / 10;
const collapse = (t: string) => t.replace(/\s+/g, ' ').trim();

/** Text runs (with fonts and colours), images and the number of paths of one page. */
export async function readPageObjects(bytes: Uint8Array, pageIndex: number, password?: string): Promise<PageObjects> {
  const { result } = await withDocument(
    bytes,
    (s) => {
      const { m, mem } = s;
      const page = s.page(pageIndex);
      return withTextPage(s, page, (textPage) => {
        const texts = textPage ? pageObjectTexts(s, textPage) : new Map<number, { text: string; origin?: [number, number] }>();
        const out: PageObjects = { texts: [], images: [], paths: 0 };
        const call = {
          object: rawCall(s, 'FPDFPage_GetObject'),
          type: rawCall(s, 'FPDFPageObj_GetType'),
          matrix: rawCall(s, 'FPDFPageObj_GetMatrix'),
          bounds: rawCall(s, 'FPDFPageObj_GetBounds'),
          fontSize: rawCall(s, 'FPDFTextObj_GetFontSize'),
          font: rawCall(s, 'FPDFTextObj_GetFont'),
          fill: rawCall(s, 'FPDFPageObj_GetFillColor'),
        };
        // Scratch memory reused for every object: matrix, bounds and four numbers.
        const matrixBuf = mem.floats(6);
        const boundsBuf = mem.floats(4);
        const scratch = mem.alloc(16);
        const matrixOf = (obj: number): Matrix => (call.matrix(obj, matrixBuf) ? (mem.readFloats(matrixBuf, 6) as Matrix) : [1, 0, 0, 1, 0, 0]);
        const boundsOf = (obj: number): Rect =>
          call.bounds(obj, boundsBuf, boundsBuf + 4, boundsBuf + 8, boundsBuf + 12) ? (mem.readFloats(boundsBuf, 4) as Rect) : [0, 0, 0, 0];
        // Fonts are shared by many objects: name, weight and slant are read once per font.
        const fonts = new Map<number, { name: string; weight: number; angle: number }>();
        const fontInfo = (font: number) => {
          let info = fonts.get(font);
          if (!info) {
            info = font
              ? {
                  name: mem.readA((buf, len) => m.FPDFFont_GetBaseFontName(font, buf, len)),
                  weight: m.FPDFFont_GetWeight(font),
                  angle: m.FPDFFont_GetItalicAngle(font, scratch) ? mem.i32[scratch >> 2] : 0,
                }
              : { name: '', weight: 400, angle: 0 };
            fonts.set(font, info);
          }
          return info;
        };
        const count = m.FPDFPage_CountObjects(page);
        for (let index = 0; index < count; index++) {
          const obj = call.object(page, index);
          if (!obj) continue;
          const type = call.type(obj);
          if (type === OBJ_TEXT) {
            const read = texts.get(obj);
            const text = read?.text ?? '';
            if (!text.trim()) continue;
            const matrix = matrixOf(obj);
            const size = call.fontSize(obj, scratch) ? mem.f32[scratch >> 2] : 0;
            const fontSize = round1(size * Math.hypot(matrix[2], matrix[3])) || 12;
            const { name: fontName, weight, angle } = fontInfo(call.font(obj));
            const color = call.fill(obj, scratch, scratch + 4, scratch + 8, scratch + 12)
              ? byteColorToHex(mem.u32[scratch >> 2], mem.u32[(scratch >> 2) + 1], mem.u32[(scratch >> 2) + 2])
              : '#000000';
            const bounds = boundsOf(obj);
            const lower = fontName.toLowerCase();
            out.texts.push({
              index,
              text,
              bounds,
              origin: read?.origin ?? [bounds[0], bounds[1] + fontSize * 0.2],
              fontName,
              fontSize,
              color,
              bold: weight >= 600 || /bold|black|heavy|semibold/.test(lower),
              italic: angle !== 0 || /italic|oblique/.test(lower),
              matrix,
            });
          } else if (type === OBJ_IMAGE) {
            const ok = m.FPDFImageObj_GetImagePixelSize(obj, scratch, scratch + 4);
            out.images.push({
              index,
              bounds: boundsOf(obj),
              matrix: matrixOf(obj),
              pixelWidth: ok ? mem.u32[scratch >> 2] : 0,
              pixelHeight: ok ? mem.u32[(scratch >> 2) + 1] : 0,
            });
          } else if (type === OBJ_PATH) {
            out.paths++;
          }
        }
        return out;
      });
    },
    { password },
  );
  return result;
}

/** A text line as edit mode builds it: the page-object indexes of its text objects. */
export interface TextLineRef {
  indices: number[];
}

/**
 * Puts `text` into the line's first text object and removes the others. Returns null
 * (and leaves the input alone) when the engine cannot reproduce the text, for instance
 * because the font lacks glyphs; the caller then redraws the line with its own font.
 */
export async function replaceObjectText(
  bytes: Uint8Array,
  pageIndex: number,
  line: TextLineRef,
  text: string,
): Promise<Uint8Array | null> {
  const first = line.indices[0];
  if (first === undefined) return null;
  const { result, bytes: out } = await withDocument(
    bytes,
    (s) => {
      const { m, mem } = s;
      const page = s.page(pageIndex);
      const obj = m.FPDFPage_GetObject(page, first);
      if (!obj || m.FPDFPageObj_GetType(obj) !== OBJ_TEXT) return false;
      if (!fontShows(s, page, obj, text)) return false;
      if (/\s/.test(text) && !hasSpaceWidth(s, m.FPDFTextObj_GetFont(obj))) {
        // A font without a space (TeX's): the words stand apart by placement, as they did.
        if (line.indices.length !== 1) return false;
        const oldText = withTextPage(s, page, (textPage) => (textPage ? objectText(s, obj, textPage) : ''));
        return placeWords(s, page, obj, first, oldText, text);
      }
      if (!m.FPDFText_SetText(obj, mem.wstr(text))) return false;
      // The line's other objects go before the content is written, so it is regenerated once; when
      // the text does not read back, nothing of this scope is saved.
      removeObjects(s, page, line.indices.slice(1).filter((i) => i !== first));
      if (!m.FPDFPage_GenerateContent(page)) return false;
      const readBack = withTextPage(s, page, (textPage) => (textPage ? objectText(s, obj, textPage) : ''));
      return collapse(readBack) === collapse(text);
    },
    // Written only when the engine reproduced the text.
    { save: (accepted) => accepted },
  );
  return result ? out : null;
}

/** Whether the font has a space of its own (a glyph with a width); TeX's fonts have none. */
function hasSpaceWidth(s: PdfiumScope, font: number): boolean {
  const w = s.mem.alloc(4);
  return !!font && !!s.m.FPDFFont_GetGlyphWidth(font, 0x20, 10, w) && s.mem.f32[w >> 2] > 0;
}

/** Sum of the glyph widths of the text's characters at `size`, in text space. */
function textWidth(s: PdfiumScope, font: number, text: string, size: number): number {
  const w = s.mem.alloc(4);
  let sum = 0;
  for (const ch of text) if (s.m.FPDFFont_GetGlyphWidth(font, ch.codePointAt(0)!, size, w)) sum += s.mem.f32[w >> 2];
  return sum;
}

/**
 * Replaces a one-object line whose font has no space by one object per word, in the same font,
 * size, colour and matrix, standing in the object's place in the content (so the line keeps its
 * place in reading order). Words stand as far apart as the line's words stood on average.
 */
function placeWords(s: PdfiumScope, page: number, obj: number, index: number, oldText: string, text: string): boolean {
  const { m, mem } = s;
  const font = m.FPDFTextObj_GetFont(obj);
  const matrixBuf = mem.floats(6);
  const scratch = mem.alloc(16);
  const boundsBuf = mem.floats(4);
  if (!m.FPDFPageObj_GetMatrix(obj, matrixBuf) || !m.FPDFTextObj_GetFontSize(obj, scratch)) return false;
  const size = mem.f32[scratch >> 2];
  const matrix = mem.readFloats(matrixBuf, 6);
  if (!(size > 0) || Math.abs(matrix[1]) > 0.001 || Math.abs(matrix[2]) > 0.001 || !(matrix[0] > 0)) return false;
  const color = m.FPDFPageObj_GetFillColor(obj, scratch, scratch + 4, scratch + 8, scratch + 12)
    ? [0, 1, 2, 3].map((k) => mem.u32[(scratch >> 2) + k])
    : [0, 0, 0, 255];
  // The average gap between the old words, from the object's width less its glyphs.
  const oldWords = oldText.trim().split(/\s+/);
  const oldWidth = m.FPDFPageObj_GetBounds(obj, boundsBuf, boundsBuf + 4, boundsBuf + 8, boundsBuf + 12)
    ? mem.readFloats(boundsBuf, 4)[2] - mem.readFloats(boundsBuf, 4)[0]
    : 0;
  const glyphs = matrix[0] * textWidth(s, font, oldWords.join(''), size);
  const measured = oldWords.length > 1 ? (oldWidth - glyphs) / (oldWords.length - 1) : 0;
  const em = size * matrix[0];
  const gap = Math.min(0.6 * em, Math.max(0.15 * em, measured || 0.25 * em));
  let x = matrix[4];
  const words = text.trim().split(/\s+/);
  const made: number[] = [];
  for (const word of words) {
    const w = m.FPDFPageObj_CreateTextObj(s.doc, font, size);
    if (!w) return false;
    made.push(w);
    if (!m.FPDFText_SetText(w, mem.wstr(word))) return false;
    m.FPDFPageObj_SetFillColor(w, color[0], color[1], color[2], color[3]);
    mem.f32.set([matrix[0], matrix[1], matrix[2], matrix[3], x, matrix[5]], matrixBuf >> 2);
    m.FPDFPageObj_SetMatrix(w, matrixBuf);
    if (!m.FPDFPage_InsertObjectAtIndex(page, w, index + made.length)) return false;
    x += matrix[0] * textWidth(s, font, word, size) + gap;
  }
  removeObjects(s, page, [index]);
  if (!m.FPDFPage_GenerateContent(page)) return false;
  const readBack = withTextPage(s, page, (textPage) => (textPage ? made.map((w) => objectText(s, w, textPage)).join(' ') : ''));
  return collapse(readBack) === collapse(text);
}

/** A private-use character no font of a document is expected to draw: it shows the missing-glyph outline. */
const SENTINEL = 0xe000;
const SUBSET_TAG = /^[A-Z]{6}\+/;

/** Width and outline of a character in a font; null when the font has no outline for it. */
function glyphShape(s: PdfiumScope, font: number, cp: number): { width: number; outline: string } | null {
  const { m, mem } = s;
  const w = mem.alloc(4);
  const width = m.FPDFFont_GetGlyphWidth(font, cp, 10, w) ? mem.f32[w >> 2] : 0;
  const path = m.FPDFFont_GetGlyphPath(font, cp, 10);
  const count = path ? m.FPDFGlyphPath_CountGlyphSegments(path) : 0;
  if (count <= 0) return null;
  const xy = mem.alloc(8);
  let outline = `${count}`;
  for (let i = 0; i < Math.min(count, 12); i++) {
    const seg = m.FPDFGlyphPath_GetGlyphPathSegment(path, i);
    if (seg && m.FPDFPathSegment_GetPoint(seg, xy, xy + 4)) outline += `;${mem.f32[xy >> 2].toFixed(2)},${mem.f32[(xy >> 2) + 1].toFixed(2)}`;
  }
  return { width, outline };
}

/**
 * Whether the object's font can draw `text` the way readers will show it. Setting the text only
 * needs a character code for each character, and the engine finds one even where the font has
 * no glyph: the result would show boxes, blanks or other letters in every reader. So every visible
 * character needs an outline of its own (not the missing-glyph shape) and a width, every space a
 * width; fonts without outlines (Type 3) are never reused. A subset font holds only the glyphs its
 * document used, so with one, every character must already stand on the page in that font.
 */
function fontShows(s: PdfiumScope, page: number, obj: number, text: string): boolean {
  const { m, mem } = s;
  const font = m.FPDFTextObj_GetFont(obj);
  if (!font) return false;
  const missing = glyphShape(s, font, SENTINEL)?.outline;
  const chars = new Set(Array.from(text));
  for (const ch of chars) {
    const cp = ch.codePointAt(0)!;
    // Spaces: drawn by the font, or (without one) by placing the words apart.
    if (/\s/.test(ch)) continue;
    const shape = glyphShape(s, font, cp);
    if (!shape || !(shape.width > 0) || shape.outline === missing) return false;
  }
  const name = mem.readA((buf, len) => m.FPDFFont_GetBaseFontName(font, buf, len));
  if (m.FPDFFont_GetIsEmbedded(font) && SUBSET_TAG.test(name)) {
    const shown = withTextPage(s, page, (textPage) => {
      let all = '';
      if (!textPage) return all;
      for (const [other, { text: t }] of pageObjectTexts(s, textPage)) if (m.FPDFTextObj_GetFont(other) === font) all += t;
      return all;
    });
    for (const ch of chars) if (!/\s/.test(ch) && !shown.includes(ch)) return false;
  }
  return true;
}

/** Removes and destroys objects; handles are taken first so that indexes stay valid. */
function removeObjects(s: PdfiumScope, page: number, indexes: number[]): void {
  const handles = [...new Set(indexes)]
    .filter((i) => Number.isInteger(i) && i >= 0)
    .sort((a, b) => b - a)
    .map((i) => s.m.FPDFPage_GetObject(page, i))
    .filter((h) => h);
  for (const h of handles) if (s.m.FPDFPage_RemoveObject(page, h)) s.m.FPDFPageObj_Destroy(h);
}

/** The number of objects on a page. */
export async function countPageObjects(bytes: Uint8Array, pageIndex: number): Promise<number> {
  const { result } = await withDocument(bytes, (s) => s.m.FPDFPage_CountObjects(s.page(pageIndex)));
  return result;
}

/**
 * Moves the page's objects from index `from` to the end so that they stand at index `to` in the
 * content, in their order: text added at the end of a page takes the place in reading order of
 * what it replaced.
 */
export function moveObjectsTo(bytes: Uint8Array, pageIndex: number, from: number, to: number): Promise<Uint8Array> {
  return modifyDocument(bytes, (s) => {
    const { m } = s;
    const page = s.page(pageIndex);
    const count = m.FPDFPage_CountObjects(page);
    if (from >= count || to >= from) return;
    const handles = Array.from({ length: count - from }, (_, k) => m.FPDFPage_GetObject(page, from + k)).filter((h) => h);
    handles.forEach((h, k) => {
      if (m.FPDFPage_RemoveObject(page, h)) m.FPDFPage_InsertObjectAtIndex(page, h, to + k);
    });
    m.FPDFPage_GenerateContent(page);
  });
}

/** Removes the given page objects. */
export function deleteObjects(bytes: Uint8Array, pageIndex: number, indexes: number[]): Promise<Uint8Array> {
  return modifyDocument(bytes, (s) => {
    const page = s.page(pageIndex);
    removeObjects(s, page, indexes);
    s.m.FPDFPage_GenerateContent(page);
  });
}

/** Applies the matrix [a b c d e f] to each given object. */
export function transformObjects(
  bytes: Uint8Array,
  pageIndex: number,
  indexes: number[],
  matrix: Matrix,
): Promise<Uint8Array> {
  return modifyDocument(bytes, (s) => {
    const page = s.page(pageIndex);
    for (const i of new Set(indexes)) {
      const obj = Number.isInteger(i) && i >= 0 ? s.m.FPDFPage_GetObject(page, i) : 0;
      if (obj) s.m.FPDFPageObj_Transform(obj, ...matrix);
    }
    s.m.FPDFPage_GenerateContent(page);
  });
}

/** Replaces an image object's pixels with PNG or JPEG bytes, keeping its placement. */
export function replaceImageData(
  bytes: Uint8Array,
  pageIndex: number,
  objectIndex: number,
  image: { bytes: Uint8Array; mime: string },
): Promise<Uint8Array> {
  return modifyDocument(bytes, (s) => {
    const { m, mem } = s;
    const page = s.page(pageIndex);
    const obj = m.FPDFPage_GetObject(page, objectIndex);
    if (!obj || m.FPDFPageObj_GetType(obj) !== OBJ_IMAGE || image.bytes.length === 0) {
      throw new Error(engineMessages.imageFormat);
    }
    // The engine accepts data it cannot decode and silently keeps the old pixels, so the
    // header is checked first and the new pixel size is verified afterwards.
    const png = image.mime === 'image/png';
    const header = imageDimensions(image.bytes);
    if (!header || header.kind !== (png ? 'png' : 'jpeg')) throw new Error(engineMessages.imageFormat);
    const data = mem.bytes(image.bytes);
    const set = png ? m.EPDFImageObj_SetPng : m.EPDFImageObj_SetJpeg;
    if (!set(page, 0, obj, data, image.bytes.length)) throw new Error(engineMessages.imageFormat);
    const size = mem.alloc(8);
    const ok = m.FPDFImageObj_GetImagePixelSize(obj, size, size + 4);
    if (!ok || mem.u32[size >> 2] !== header.width || mem.u32[(size >> 2) + 1] !== header.height) {
      throw new Error(engineMessages.imageFormat);
    }
    m.FPDFPage_GenerateContent(page);
  });
}

export interface RgbaImage {
  width: number;
  height: number;
  rgba: Uint8Array;
}

/** The pixels of an image object as rendered by the engine, as tightly packed RGBA. */
export async function readImagePixels(bytes: Uint8Array, pageIndex: number, objectIndex: number): Promise<RgbaImage> {
  const { result } = await withDocument(bytes, (s) => {
    const { m, mem } = s;
    const page = s.page(pageIndex);
    const obj = Number.isInteger(objectIndex) && objectIndex >= 0 ? m.FPDFPage_GetObject(page, objectIndex) : 0;
    const bitmap = obj && m.FPDFPageObj_GetType(obj) === OBJ_IMAGE ? m.FPDFImageObj_GetRenderedBitmap(s.doc, page, obj) : 0;
    if (!bitmap) throw new Error(engineMessages.imageRead);
    try {
      const width = m.FPDFBitmap_GetWidth(bitmap);
      const height = m.FPDFBitmap_GetHeight(bitmap);
      const stride = m.FPDFBitmap_GetStride(bitmap);
      const format = m.FPDFBitmap_GetFormat(bitmap);
      const buffer = m.FPDFBitmap_GetBuffer(bitmap);
      const rgba = buffer ? bitmapToRgba(mem.u8, buffer, width, height, stride, format) : null;
      if (!rgba) throw new Error(engineMessages.imageRead);
      return { width, height, rgba };
    } finally {
      m.FPDFBitmap_Destroy(bitmap);
    }
  });
  return result;
}

/**
 * Engine bitmap rows → tightly packed RGBA. Formats: 1 grey, 2 BGR, 3 BGRx, 4 BGRA.
 * Null for an unknown format or an empty bitmap.
 */
export function bitmapToRgba(
  src: Uint8Array,
  buffer: number,
  width: number,
  height: number,
  stride: number,
  format: number,
): Uint8Array | null {
  const bpp = format === 1 ? 1 : format === 2 ? 3 : format === 3 || format === 4 ? 4 : 0;
  if (!bpp || width <= 0 || height <= 0) return null;
  const rgba = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    let p = buffer + y * stride;
    let q = y * width * 4;
    for (let x = 0; x < width; x++, p += bpp, q += 4) {
      if (bpp === 1) {
        rgba[q] = rgba[q + 1] = rgba[q + 2] = src[p];
        rgba[q + 3] = 255;
      } else {
        rgba[q] = src[p + 2];
        rgba[q + 1] = src[p + 1];
        rgba[q + 2] = src[p];
        rgba[q + 3] = format === 4 ? src[p + 3] : 255;
      }
    }
  }
  return rgba;
}

export interface RedactionMark {
  /** 0-based page index. */
  page: number;
  /** PDF-space rectangles [x1, y1, x2, y2]. */
  rects: Rect[];
  color: string;
  overlayText?: string;
}

export interface RedactionOptions {
  /** Faces for overlay text the standard font cannot write (Arabic, for instance). */
  fonts?: FontLoader;
}

/**
 * Removes for good what lies under the marks and paints each marked area in its colour with its
 * overlay text. Text and image pixels under a mark leave the page content, and so do vector
 * graphics and annotations that meet it (with the form fields of removed widgets); the result is a
 * complete new file without earlier revisions. Without any rectangle the very same bytes come back.
 */
export async function applyRedactionMarks(bytes: Uint8Array, marks: RedactionMark[], options: RedactionOptions = {}): Promise<Uint8Array> {
  const byPage = new Map<number, RedactionMark[]>();
  for (const mark of marks) {
    if (!mark.rects?.length) continue;
    const list = byPage.get(mark.page) ?? [];
    list.push(mark);
    byPage.set(mark.page, list);
  }
  if (byPage.size === 0) return bytes;
  const rectsByPage = new Map<number, Rect[]>();
  const areasByPage = new Map<number, PaintedArea[]>();
  for (const [page, pageMarks] of byPage) {
    const areas = pageMarks.flatMap((mark) => mark.rects.map((r) => ({ rect: normalizeRect(r), color: mark.color, overlayText: mark.overlayText })));
    rectsByPage.set(page, areas.map((a) => a.rect));
    areasByPage.set(page, areas);
  }
  const prepared = await prepareRedaction(bytes, rectsByPage);
  const redacted = await modifyDocument(prepared, (s) => {
    const { m, mem } = s;
    const rect = mem.floats(4);
    const quad = mem.floats(8);
    for (const [pageIndex, areas] of areasByPage) {
      const page = s.page(pageIndex);
      removeGraphics(s, page, rectsByPage.get(pageIndex)!);
      for (const { rect: [x1, y1, x2, y2], color, overlayText } of areas) {
        const [r, g, b] = hexBytes(color);
        const annot = m.EPDFPage_CreateAnnot(page, SUBTYPE_REDACT);
        if (!annot) throw new Error(engineMessages.cannotCreateRedaction);
        try {
          mem.writeFloats(rect, [x1, y2, x2, y1]);
          m.FPDFAnnot_SetRect(annot, rect);
          mem.writeFloats(quad, [x1, y2, x2, y2, x1, y1, x2, y1]);
          m.FPDFAnnot_AppendAttachmentPoints(annot, quad);
          m.FPDFAnnot_SetColor(annot, COLOR_INTERIOR, r, g, b, 255);
          if (overlayText) m.EPDFAnnot_SetOverlayText(annot, mem.wstr(overlayText));
        } finally {
          m.FPDFPage_CloseAnnot(annot);
        }
      }
      if (!m.EPDFPage_ApplyRedactions(page)) throw new Error(engineMessages.redactionFailed);
      m.FPDFPage_GenerateContent(page);
    }
  });
  // The engine removes the content but paints nothing; the areas are painted here.
  return finishRedaction(redacted, areasByPage, options.fonts);
}

function hexBytes(hex: string): [number, number, number] {
  const mm = /^#?([0-9a-fA-F]{6})$/.exec(typeof hex === 'string' ? hex.trim() : '');
  if (!mm) return [0, 0, 0];
  const n = parseInt(mm[1], 16);
  return [(n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
}

/** [left, bottom, right, top] of one rectangle mapped onto another. */
export function rectToMatrix(from: Rect, to: Rect): Matrix {
  const sx = (to[2] - to[0]) / Math.max(0.000001, from[2] - from[0]);
  const sy = (to[3] - to[1]) / Math.max(0.000001, from[3] - from[1]);
  return [sx, 0, 0, sy, to[0] - from[0] * sx, to[1] - from[1] * sy];
}

export type RotateFlip = 'rotateCw' | 'rotateCcw' | 'flipH' | 'flipV';

const LINEAR: Record<RotateFlip, [number, number, number, number]> = {
  rotateCw: [0, -1, 1, 0],
  rotateCcw: [0, 1, -1, 0],
  flipH: [-1, 0, 0, 1],
  flipV: [1, 0, 0, -1],
};

/** A quarter turn or a mirror about the centre of the bounds. */
export function rotateFlipMatrix(bounds: Rect, kind: RotateFlip): Matrix {
  const [a, b, c, d] = LINEAR[kind];
  const cx = (bounds[0] + bounds[2]) / 2;
  const cy = (bounds[1] + bounds[3]) / 2;
  return [a, b, c, d, cx - a * cx - c * cy, cy - b * cx - d * cy];
}

export interface EncryptionSettings {
  userPassword?: string;
  ownerPassword?: string;
  permissions: number;
}

/** Encrypts with AES-256 (PDF 2.0) on the next save. */
export function setEncryption(bytes: Uint8Array, settings: EncryptionSettings): Promise<Uint8Array> {
  const user = settings.userPassword ?? '';
  const owner = settings.ownerPassword || user;
  if (!owner && !user) return Promise.reject(new Error(engineMessages.passwordNeeded));
  return modifyDocument(bytes, (s) => {
    if (!s.m.EPDF_SetEncryption(s.doc, user, owner, settings.permissions >>> 0)) {
      throw new Error(engineMessages.setPasswordFailed);
    }
  });
}

/**
 * Writes the document without encryption. Only the permissions (owner) password may do
 * this: a document opened with its open password alone keeps its protection.
 */
export function removeEncryption(bytes: Uint8Array, password: string): Promise<Uint8Array> {
  return modifyDocument(
    bytes,
    (s) => {
      const encrypted = s.m.EPDF_IsEncrypted(s.doc);
      if (encrypted && !s.m.EPDF_IsOwnerUnlocked(s.doc)) throw new Error(engineMessages.removePasswordFailed);
      if (!s.m.EPDF_RemoveEncryption(s.doc)) throw new Error(engineMessages.removePasswordFailed);
    },
    password,
  );
}

export interface SecurityState {
  encrypted: boolean;
  /** Security handler revision; −1 for an unencrypted file. */
  revision: number;
  /** The document's permission bits (P) as an unsigned value. */
  permissions: number;
  ownerUnlocked: boolean;
}

export async function readSecurity(bytes: Uint8Array, password?: string): Promise<SecurityState> {
  const { result } = await withDocument(
    bytes,
    ({ m, doc }) => ({
      encrypted: m.EPDF_IsEncrypted(doc),
      revision: m.FPDF_GetSecurityHandlerRevision(doc),
      permissions: m.FPDF_GetDocPermissions(doc) >>> 0,
      ownerUnlocked: m.EPDF_IsOwnerUnlocked(doc),
    }),
    { password },
  );
  return result;
}
