/**
 * Geometry of annotation records in PDF space: bounds (selection, hit-testing, the pane's order and
 * the written /Rect), moving, scaling and hit areas.
 */
import { isMarkup, type AnnotationRecord, type Rect } from './types';

const EMPTY: Rect = [0, 0, 0, 0];

/** Bounding box of a flat x, y list grown by `grow`; an empty list gives [0 0 0 0]. */
export function pointBounds(points: readonly number[], grow = 0): Rect {
  if (points.length < 2) return [...EMPTY];
  let x1 = Infinity;
  let y1 = Infinity;
  let x2 = -Infinity;
  let y2 = -Infinity;
  for (let i = 0; i + 1 < points.length; i += 2) {
    const x = points[i];
    const y = points[i + 1];
    if (x < x1) x1 = x;
    if (x > x2) x2 = x;
    if (y < y1) y1 = y;
    if (y > y2) y2 = y;
  }
  return [x1 - grow, y1 - grow, x2 + grow, y2 + grow];
}

function pathsBounds(paths: readonly (readonly number[])[], grow: number): Rect {
  const all: number[] = [];
  for (const p of paths) for (const v of p) all.push(v);
  return pointBounds(all, grow);
}

/** The rectangle a record occupies; also its written /Rect. */
export function annotationBounds(record: AnnotationRecord): Rect {
  switch (record.kind) {
    case 'highlight':
    case 'underline':
    case 'strikeout':
    case 'squiggly':
      return pointBounds(record.quads, 1);
    case 'ink':
      return pathsBounds(record.paths, record.width + 1);
    case 'line':
    case 'arrow':
      return pointBounds(record.points, record.width * 4 + 2);
    case 'polygon':
    case 'polyline':
      return pointBounds(record.vertices, record.width + 1);
    case 'measure':
      return pointBounds(record.vertices, record.width + 14);
    default:
      return normalizeRect(record.rect);
  }
}

export function normalizeRect(r: readonly number[]): Rect {
  return [Math.min(r[0], r[2]), Math.min(r[1], r[3]), Math.max(r[0], r[2]), Math.max(r[1], r[3])];
}

const shift = (list: readonly number[], dx: number, dy: number) => list.map((v, i) => (i % 2 === 0 ? v + dx : v + dy));

/** The record moved by (dx, dy): every coordinate list or the rectangle shifted. */
export function translateAnnotation<T extends AnnotationRecord>(record: T, dx: number, dy: number): T {
  const r = record as AnnotationRecord;
  switch (r.kind) {
    case 'highlight':
    case 'underline':
    case 'strikeout':
    case 'squiggly':
      return { ...record, quads: shift(r.quads, dx, dy) };
    case 'ink': {
      // A changed drawing is drawn from its points from then on.
      const { kept: _kept, ...rest } = r;
      return { ...rest, paths: r.paths.map((p) => shift(p, dx, dy)) } as T;
    }
    case 'line':
    case 'arrow':
      return { ...record, points: shift(r.points, dx, dy) };
    case 'polygon':
    case 'polyline':
    case 'measure':
      return { ...record, vertices: shift(r.vertices, dx, dy) };
    default:
      return { ...record, rect: shift(r.rect, dx, dy) as Rect };
  }
}

/**
 * The record mapped from one box to another: every point (or the rectangle) linearly, x by the
 * ratio of the widths and y by the ratio of the heights. Text markup is never scaled.
 */
export function scaleAnnotation<T extends AnnotationRecord>(record: T, from: Rect, to: Rect): T {
  const r = record as AnnotationRecord;
  if (isMarkup(r)) return record;
  const sx = (to[2] - to[0]) / Math.max(0.000001, from[2] - from[0]);
  const sy = (to[3] - to[1]) / Math.max(0.000001, from[3] - from[1]);
  const map = (list: readonly number[]) => list.map((v, i) => (i % 2 === 0 ? to[0] + (v - from[0]) * sx : to[1] + (v - from[1]) * sy));
  switch (r.kind) {
    case 'ink': {
      const { kept: _kept, ...rest } = r;
      return { ...rest, paths: r.paths.map(map) } as T;
    }
    case 'line':
    case 'arrow':
      return { ...record, points: map(r.points) };
    case 'polygon':
    case 'polyline':
    case 'measure':
      return { ...record, vertices: map(r.vertices) };
    default:
      return { ...record, rect: normalizeRect(map(r.rect)) };
  }
}

/** Distance from (px, py) to the segment (ax, ay)–(bx, by). */
export function segmentDistance(px: number, py: number, ax: number, ay: number, bx: number, by: number): number {
  const dx = bx - ax;
  const dy = by - ay;
  const len2 = dx * dx + dy * dy;
  let t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
  t = Math.max(0, Math.min(1, t));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

function nearPolyline(points: readonly number[], x: number, y: number, reach: number, closed = false): boolean {
  const n = Math.floor(points.length / 2);
  if (n === 0) return false;
  if (n === 1) return Math.hypot(x - points[0], y - points[1]) <= reach;
  const last = closed ? n : n - 1;
  for (let i = 0; i < last; i++) {
    const j = (i + 1) % n;
    if (segmentDistance(x, y, points[2 * i], points[2 * i + 1], points[2 * j], points[2 * j + 1]) <= reach) return true;
  }
  return false;
}

const inside = (r: Rect, x: number, y: number, grow = 0) => x >= r[0] - grow && x <= r[2] + grow && y >= r[1] - grow && y <= r[3] + grow;

/**
 * Whether the point (PDF space) hits the record, `tolerance` in points. Strokes (ink, lines,
 * polylines, measured lengths) are hit on the stroke widened by the tolerance; unfilled boxes and
 * polygons on the outline of their bounds; everything else on its whole bounds.
 */
export function hitAnnotation(record: AnnotationRecord, x: number, y: number, tolerance: number): boolean {
  switch (record.kind) {
    case 'ink':
      return record.paths.some((p) => nearPolyline(p, x, y, tolerance + record.width));
    case 'line':
    case 'arrow':
      return nearPolyline(record.points, x, y, tolerance + record.width / 2);
    case 'polyline':
      return nearPolyline(record.vertices, x, y, tolerance + record.width / 2);
    case 'measure':
      if (record.mode !== 'area') return nearPolyline(record.vertices, x, y, tolerance + record.width / 2);
      return inside(annotationBounds(record), x, y);
    case 'rect':
    case 'ellipse':
    case 'polygon':
      if (record.fill) return inside(annotationBounds(record), x, y, tolerance);
      return onOutline(annotationBounds(record), x, y, tolerance);
    default:
      return inside(annotationBounds(record), x, y);
  }
}

function onOutline(r: Rect, x: number, y: number, tolerance: number): boolean {
  if (!inside(r, x, y, tolerance)) return false;
  return x <= r[0] + tolerance || x >= r[2] - tolerance || y <= r[1] + tolerance || y >= r[3] - tolerance;
}

/** The topmost record (the list is drawn in order, later on top) hit at the point, or null. */
export function topmostHit<T extends AnnotationRecord>(records: readonly T[], x: number, y: number, tolerance: number): T | null {
  for (let i = records.length - 1; i >= 0; i--) if (hitAnnotation(records[i], x, y, tolerance)) return records[i];
  return null;
}

/**
 * Where a measurement's label sits: the mean of the vertices for an area; otherwise 6 points above
 * the midpoint of the segment from vertex k to k + 1, k = ⌊(n − 1)/2⌋.
 */
export function measureLabelPosition(mode: string, vertices: readonly number[]): [number, number] {
  const n = Math.floor(vertices.length / 2);
  if (n === 0) return [0, 0];
  if (mode === 'area') {
    let sx = 0;
    let sy = 0;
    for (let i = 0; i < n; i++) {
      sx += vertices[2 * i];
      sy += vertices[2 * i + 1];
    }
    return [sx / n, sy / n];
  }
  const k = Math.floor((n - 1) / 2);
  const j = Math.min(k + 1, n - 1);
  return [(vertices[2 * k] + vertices[2 * j]) / 2, (vertices[2 * k + 1] + vertices[2 * j + 1]) / 2 + 6];
}

/** Sum of the segment lengths of a flat point list. */
export function pathLength(vertices: readonly number[]): number {
  let total = 0;
  for (let i = 2; i + 1 < vertices.length; i += 2) total += Math.hypot(vertices[i] - vertices[i - 2], vertices[i + 1] - vertices[i - 1]);
  return total;
}

/** Area of the closed ring of vertices (shoelace formula). */
export function polygonArea(vertices: readonly number[]): number {
  const n = Math.floor(vertices.length / 2);
  let sum = 0;
  for (let i = 0; i < n; i++) {
    const j = (i + 1) % n;
    sum += vertices[2 * i] * vertices[2 * j + 1] - vertices[2 * j] * vertices[2 * i + 1];
  }
  return Math.abs(sum) / 2;
}

/** A rotation of 0, 90, 180 or 270 degrees (anything else counts as 0). */
export function quarterTurn(rotation: number | undefined): 0 | 90 | 180 | 270 {
  const r = ((Math.round((rotation ?? 0) / 90) * 90) % 360 + 360) % 360;
  return r as 0 | 90 | 180 | 270;
}

/**
 * The matrix that maps a design of `w` × `h` units (origin lower left, y up) onto the rectangle so
 * that it stands upright on a page shown turned clockwise by `rotation` degrees: the design is
 * turned the other way in PDF space, and its width runs along the rectangle's height at 90 and 270.
 */
export function uprightFrame(rect: Rect, rotation: number | undefined, w: number, h: number): [number, number, number, number, number, number] {
  const [x1, y1, x2, y2] = rect;
  const W = x2 - x1;
  const H = y2 - y1;
  switch (quarterTurn(rotation)) {
    case 90:
      return [0, H / w, -W / h, 0, x2, y1];
    case 180:
      return [-W / w, 0, 0, -H / h, x2, y2];
    case 270:
      return [0, -H / w, W / h, 0, x1, y2];
    default:
      return [W / w, 0, 0, H / h, x1, y1];
  }
}
