/** Reading a page's objects with PDFium: text objects with their fonts and colours, images and paths. Pages are 0-based. */
import { byteColorToHex } from '../writer/format';
import { rawCall, withDocument, type PdfiumScope } from './scope';

export type Rect = [number, number, number, number];
export type Matrix = [number, number, number, number, number, number];

export const OBJ_TEXT = 1;
export const OBJ_PATH = 2;
export const OBJ_IMAGE = 3;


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
export function objectText(s: PdfiumScope, obj: number, textPage: number): string {
  return s.mem.readW((buf, len) => s.m.FPDFTextObj_GetText(obj, textPage, buf, len)).replaceAll(String.fromCharCode(2), '-');
}

export function withTextPage<T>(s: PdfiumScope, page: number, fn: (textPage: number) => T): T {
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
export function pageObjectTexts(s: PdfiumScope, textPage: number): Map<number, { text: string; origin?: [number, number] }> {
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
