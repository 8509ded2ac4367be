/** Replacing the text of a line's text objects, checking that the object's own font can show it. */
import { withDocument, type PdfiumScope } from './scope';
import { removeObjects } from './objectEdit';
import { objectText, pageObjectTexts, withTextPage, OBJ_TEXT } from './pageObjects';

const collapse = (t: string) => t.replace(/\s+/g, ' ').trim();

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
