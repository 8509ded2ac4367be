/**
 * Vector graphics under redaction marks, on the engine's side: what the engine's own redaction
 * leaves behind.
 */
import type { PdfiumScope } from '../pdfium/scope';
import { overlapsAny, type Rect } from './rects';

type Matrix = [number, number, number, number, number, number];

const OBJ_PATH = 2;
const OBJ_SHADING = 4;
const OBJ_FORM = 5;

/** Axis-aligned bounds of a rectangle under a matrix. */
function transformRect([l, b, r, t]: Rect, [a, bb, c, d, e, f]: Matrix): Rect {
  const xs = [l * a + b * c + e, r * a + b * c + e, l * a + t * c + e, r * a + t * c + e];
  const ys = [l * bb + b * d + f, r * bb + b * d + f, l * bb + t * d + f, r * bb + t * d + f];
  return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
}

const multiply = ([a1, b1, c1, d1, e1, f1]: Matrix, [a2, b2, c2, d2, e2, f2]: Matrix): Matrix => [
  a1 * a2 + b1 * c2,
  a1 * b2 + b1 * d2,
  c1 * a2 + d1 * c2,
  c1 * b2 + d1 * d2,
  e1 * a2 + f1 * c2 + e2,
  e1 * b2 + f1 * d2 + f2,
];

/**
 * Removes the vector graphics and shadings that meet a mark, on the page and inside the forms it
 * draws (whose objects are measured through the form's placement). The engine's own redaction
 * keeps paths that are only partly under a mark; their shape under the mark (outlined text, a
 * drawn signature) would survive, covered but recoverable.
 */
export function removeGraphics(s: PdfiumScope, page: number, rects: readonly Rect[]): void {
  const { m, mem } = s;
  // Scratch memory reused for every object.
  const matrixBuf = mem.floats(6);
  const boundsBuf = mem.floats(4);
  const matrixOf = (obj: number): Matrix => (m.FPDFPageObj_GetMatrix(obj, matrixBuf) ? (mem.readFloats(matrixBuf, 6) as Matrix) : [1, 0, 0, 1, 0, 0]);
  const boundsOf = (obj: number): Rect =>
    m.FPDFPageObj_GetBounds(obj, boundsBuf, boundsBuf + 4, boundsBuf + 8, boundsBuf + 12) ? (mem.readFloats(boundsBuf, 4) as Rect) : [0, 0, 0, 0];
  const visit = (count: number, get: (i: number) => number, remove: (obj: number) => boolean, toPage: Matrix, depth: number) => {
    const doomed: number[] = [];
    for (let i = 0; i < count; i++) {
      const obj = get(i);
      if (!obj) continue;
      const type = m.FPDFPageObj_GetType(obj);
      if (type === OBJ_PATH || type === OBJ_SHADING) {
        const box = transformRect(boundsOf(obj), toPage);
        if (overlapsAny(box, rects)) doomed.push(obj);
      } else if (type === OBJ_FORM && depth < 32) {
        const inner = multiply(matrixOf(obj), toPage);
        visit(
          m.FPDFFormObj_CountObjects(obj),
          (k) => m.FPDFFormObj_GetObject(obj, k),
          (child) => m.FPDFFormObj_RemoveObject(obj, child),
          inner,
          depth + 1,
        );
      }
    }
    for (const obj of doomed) if (remove(obj)) m.FPDFPageObj_Destroy(obj);
  };
  visit(m.FPDFPage_CountObjects(page), (i) => m.FPDFPage_GetObject(page, i), (obj) => m.FPDFPage_RemoveObject(page, obj), [1, 0, 0, 1, 0, 0], 0);
}
