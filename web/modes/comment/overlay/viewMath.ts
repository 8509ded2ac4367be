/** Conversions between PDF space and a page overlay's view space (CSS pixels at the display scale). */
import type { Rect } from '../../../engine/annotations';
import type { OverlayViewport } from '../../../viewer/overlays';

export type Matrix = [number, number, number, number, number, number];

/** The matrix from PDF space to view space at `scale`, read off the scale-1 viewport. */
export function viewMatrix(vp: OverlayViewport, scale: number): Matrix {
  const [ox, oy] = vp.convertToViewportPoint(0, 0);
  const [ax, ay] = vp.convertToViewportPoint(1, 0);
  const [bx, by] = vp.convertToViewportPoint(0, 1);
  return [(ax - ox) * scale, (ay - oy) * scale, (bx - ox) * scale, (by - oy) * scale, ox * scale, oy * scale];
}

export function apply(m: Matrix, x: number, y: number): [number, number] {
  return [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];
}

export function invert(m: Matrix): Matrix {
  const det = m[0] * m[3] - m[1] * m[2] || 1;
  const a = m[3] / det;
  const b = -m[1] / det;
  const c = -m[2] / det;
  const d = m[0] / det;
  return [a, b, c, d, -(a * m[4] + c * m[5]), -(b * m[4] + d * m[5])];
}

/** A PDF rectangle as a view box {left, top, right, bottom}. */
export function toViewBox(m: Matrix, r: Rect): { left: number; top: number; right: number; bottom: number } {
  const [x1, y1] = apply(m, r[0], r[1]);
  const [x2, y2] = apply(m, r[2], r[3]);
  return { left: Math.min(x1, x2), top: Math.min(y1, y2), right: Math.max(x1, x2), bottom: Math.max(y1, y2) };
}

/** A view box as a PDF rectangle. */
export function toPdfRect(inverse: Matrix, box: { left: number; top: number; right: number; bottom: number }): Rect {
  const [x1, y1] = apply(inverse, box.left, box.top);
  const [x2, y2] = apply(inverse, box.right, box.bottom);
  return [Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2)];
}

export const svgMatrix = (m: Matrix) => `matrix(${m.join(' ')})`;
