/** View-space geometry of edit mode's overlay: rectangles, handles and the resize rule. */
import type { Rect } from '../../engine/pdfium/content';

/** [left, top, right, bottom] in CSS pixels of the overlay. */
export type ViewRect = [number, number, number, number];

export interface PointConverter {
  convertToViewportPoint(x: number, y: number): number[];
  convertToPdfPoint(x: number, y: number): number[];
}

/** A PDF-space rectangle as the overlay shows it. */
export function toView(vp: PointConverter, r: Rect): ViewRect {
  const [x1, y1] = vp.convertToViewportPoint(r[0], r[1]);
  const [x2, y2] = vp.convertToViewportPoint(r[2], r[3]);
  return [Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2)];
}

/** An overlay rectangle in PDF space. */
export function toPdf(vp: PointConverter, r: ViewRect): Rect {
  const [x1, y1] = vp.convertToPdfPoint(r[0], r[1]);
  const [x2, y2] = vp.convertToPdfPoint(r[2], r[3]);
  return [Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2)];
}

/** The PDF-space movement of a movement on the overlay. */
export function pdfDelta(vp: PointConverter, from: [number, number], dx: number, dy: number): [number, number] {
  const [ax, ay] = vp.convertToPdfPoint(from[0], from[1]);
  const [bx, by] = vp.convertToPdfPoint(from[0] + dx, from[1] + dy);
  return [bx - ax, by - ay];
}

export type Handle = 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw';
export const HANDLES: readonly Handle[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];

/**
 * The rectangle after dragging a handle by (dx, dy). Side handles move their edge; corner handles
 * keep the aspect ratio: the width follows the pointer and the height the width, the bottom edge
 * moving for the south corners and the top edge for the north ones. An edge stays at least `min`
 * from the one opposite.
 */
export function resizeRect(r: ViewRect, handle: Handle, dx: number, dy: number, min: number): ViewRect {
  let [l, t, rt, b] = r;
  const west = handle.includes('w');
  const east = handle.includes('e');
  if (west) l = Math.min(l + dx, rt - min);
  if (east) rt = Math.max(rt + dx, l + min);
  if (handle.length === 2) {
    const ratio = (r[3] - r[1]) / Math.max(1e-6, r[2] - r[0]);
    const height = Math.max(min, (rt - l) * ratio);
    if (handle[0] === 's') b = t + height;
    else t = b - height;
    return [l, t, rt, b];
  }
  if (handle === 'n') t = Math.min(t + dy, b - min);
  if (handle === 's') b = Math.max(b + dy, t + min);
  return [l, t, rt, b];
}

/** Where a handle sits on a rectangle. */
export function handlePoint(r: ViewRect, handle: Handle): [number, number] {
  const x = handle.includes('w') ? r[0] : handle.includes('e') ? r[2] : (r[0] + r[2]) / 2;
  const y = handle.startsWith('n') ? r[1] : handle.startsWith('s') ? r[3] : (r[1] + r[3]) / 2;
  return [x, y];
}

/** A box dragged between two points, normalised. */
export function boxOf(a: [number, number], b: [number, number]): ViewRect {
  return [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[0], b[0]), Math.max(a[1], b[1])];
}

/** A movement on the screen (x right, y down) as a movement on a page shown turned clockwise by `rotation`. */
export function screenToPage(rotation: number, sx: number, sy: number): [number, number] {
  switch (((Math.round(rotation / 90) % 4) + 4) % 4) {
    case 1:
      return [sy, sx];
    case 2:
      return [-sx, sy];
    case 3:
      return [-sy, -sx];
    default:
      return [sx, -sy];
  }
}
