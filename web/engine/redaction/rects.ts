/** PDF-space rectangles [x1, y1, x2, y2] as redaction compares them. */
import { PDFArray, PDFName, PDFNumber, type PDFContext, type PDFDict } from 'pdf-lib';

export type Rect = [number, number, number, number];

/** x1 ≤ x2 and y1 ≤ y2. */
export function normalizeRect([a, b, c, d]: readonly number[]): Rect {
  return [Math.min(a, c), Math.min(b, d), Math.max(a, c), Math.max(b, d)];
}

/**
 * Whether two rectangles share more than an edge. A line (zero width or height) that crosses the
 * other rectangle's interior counts.
 */
export function overlaps(a: Rect, b: Rect): boolean {
  return a[0] < b[2] && a[2] > b[0] && a[1] < b[3] && a[3] > b[1];
}

export function overlapsAny(box: Rect, rects: readonly Rect[]): boolean {
  return rects.some((r) => overlaps(box, r));
}

/** The rectangle under a dictionary key (/Rect, /MediaBox …), normalised; null unless four finite numbers. */
export function rectOf(context: PDFContext, dict: PDFDict, key = 'Rect'): Rect | null {
  const array = dict.lookup(PDFName.of(key));
  if (!(array instanceof PDFArray) || array.size() < 4) return null;
  const out: number[] = [];
  for (let i = 0; i < 4; i++) {
    const v = context.lookup(array.get(i));
    if (!(v instanceof PDFNumber) || !Number.isFinite(v.asNumber())) return null;
    out.push(v.asNumber());
  }
  return normalizeRect(out);
}
