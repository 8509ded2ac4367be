/**
 * Exact boxes for text found on a page. The rendering engine's boxes of a match are proportional
 * estimates along its text item (each character taken as equally wide), so on a proportional font a
 * box can stop short of the match's first or last letters — and a letter a redaction mark does not
 * reach stays in the document. The engine's own glyph boxes of the same text fix each box's left
 * and right ends; the estimate's height is kept, as is one box per line the match spans.
 */
import { withDocument, type PdfiumScope } from '../pdfium/scope';
import type { Rect } from './rects';

export interface FoundText {
  /** 1-based page. */
  page: number;
  /** The matched text as the page text has it. */
  match: string;
  /** Estimated boxes, one per text item the match touches (PDF space). */
  rects: readonly Rect[];
}

interface Occurrence {
  boxes: Rect[];
}

const overlapArea = (a: Rect, b: Rect) =>
  Math.max(0, Math.min(a[2], b[2]) - Math.max(a[0], b[0])) * Math.max(0, Math.min(a[3], b[3]) - Math.max(a[1], b[1]));

/** Every occurrence of the text on the page, as the engine finds it (case ignored), with its glyph boxes. */
function occurrences(s: PdfiumScope, textPage: number, needle: string): Occurrence[] {
  const { m, mem } = s;
  const found: Occurrence[] = [];
  const search = m.FPDFText_FindStart(textPage, mem.wstr(needle), 0, 0);
  if (!search) return found;
  const box = mem.floats(4);
  try {
    while (m.FPDFText_FindNext(search)) {
      const first = m.FPDFText_GetSchResultIndex(search);
      const count = m.FPDFText_GetSchCount(search);
      const boxes: Rect[] = [];
      for (let i = first; i < first + count; i++) {
        if (!m.FPDFText_GetLooseCharBox(textPage, i, box)) continue;
        const [left, top, right, bottom] = mem.readFloats(box, 4);
        if (right > left && top > bottom) boxes.push([left, bottom, right, top]);
      }
      if (boxes.length) found.push({ boxes });
    }
  } finally {
    m.FPDFText_FindClose(search);
  }
  return found;
}

/** The estimate of one line with its ends taken from the glyphs standing in it. */
function fitLine(rect: Rect, glyphs: readonly Rect[]): Rect {
  const inLine = glyphs.filter((g) => {
    const middle = (g[1] + g[3]) / 2;
    return middle >= rect[1] && middle <= rect[3];
  });
  if (inLine.length === 0) return rect;
  return [
    Math.min(...inLine.map((g) => g[0])),
    Math.min(rect[1], ...inLine.map((g) => g[1])),
    Math.max(...inLine.map((g) => g[2])),
    Math.max(rect[3], ...inLine.map((g) => g[3])),
  ];
}

/**
 * The boxes to mark for each found text: exact where the engine finds the same text at that place,
 * the estimates otherwise (text the engine extracts differently, or a document it cannot open).
 */
export async function exactTextBoxes(bytes: Uint8Array, found: readonly FoundText[]): Promise<Rect[][]> {
  const result = found.map((f) => f.rects.map((r) => [...r] as Rect));
  const byPage = new Map<number, number[]>();
  found.forEach((f, i) => {
    if (!f.match.trim() || !f.rects.length) return;
    byPage.set(f.page, [...(byPage.get(f.page) ?? []), i]);
  });
  if (byPage.size === 0) return result;
  try {
    await withDocument(bytes, (s) => {
      for (const [pageNumber, indexes] of byPage) {
        if (pageNumber < 1 || pageNumber > s.pageCount) continue;
        const textPage = s.m.FPDFText_LoadPage(s.page(pageNumber - 1));
        if (!textPage) continue;
        try {
          const cache = new Map<string, Occurrence[]>();
          for (const i of indexes) {
            const needle = found[i].match.replace(/\s+/g, ' ').trim();
            let list = cache.get(needle);
            if (!list) cache.set(needle, (list = occurrences(s, textPage, needle)));
            // The occurrence standing where the estimate says.
            let best: Occurrence | null = null;
            let bestScore = 0;
            for (const occurrence of list) {
              let score = 0;
              for (const g of occurrence.boxes) for (const r of found[i].rects) score += overlapArea(g, r);
              if (score > bestScore) {
                best = occurrence;
                bestScore = score;
              }
            }
            const glyphs = best?.boxes;
            if (glyphs) result[i] = found[i].rects.map((r) => fitLine(r, glyphs));
          }
        } finally {
          s.m.FPDFText_ClosePage(textPage);
        }
      }
    });
  } catch {
    // The estimates stand.
  }
  return result;
}
