/**
 * What a gesture on the overlay is made of: the gesture in progress, the shape being clicked out
 * vertex by vertex, the selection's handles, and the small view-box geometry they share.
 */
import type { AnnotationRecord, MeasureMode, Rect } from '../../../engine/annotations';
import type { ToolStyle } from '../../../shell/state/types';
import type { Box } from '../selectionLines';
import { commitAnnots } from '../../../shell/session/session';
import { canComment, styleOf } from '../state';
import { authorName } from '../create';
import { toPdfRect, type Matrix } from './viewMath';

export type ViewBox = Box;

/** Tools whose gestures the overlay takes itself (the text layer stays underneath for the others). */
export const CREATION_TOOLS: ReadonlySet<string> = new Set(['textBox', 'note', 'pencil', 'highlighterPen', 'eraser', 'shapes', 'stamp', 'sticker', 'measure']);
/** Kinds that get the eight resize handles. */
export const RESIZABLE: ReadonlySet<string> = new Set(['ink', 'rect', 'ellipse', 'line', 'arrow', 'polygon', 'polyline', 'text', 'stamp', 'measure']);
/** Drags shorter than this (CSS pixels) make nothing. */
export const MIN_DRAG_PX = 6;
export const HANDLE_PX = 8;
export type Handle = 'nw' | 'n' | 'ne' | 'e' | 'se' | 's' | 'sw' | 'w';
export const HANDLES: readonly Handle[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];
export const HANDLE_CURSORS: Record<Handle, string> = { nw: 'nwse-resize', se: 'nwse-resize', ne: 'nesw-resize', sw: 'nesw-resize', n: 'ns-resize', s: 'ns-resize', e: 'ew-resize', w: 'ew-resize' };

export type Gesture =
  | { kind: 'ink'; points: number[]; last: [number, number]; highlighter: boolean }
  | { kind: 'box'; start: [number, number]; end: [number, number]; purpose: 'shape' | 'distance' | 'textBox' | 'markup' }
  /** `dx`, `dy`: the move in PDF units; `shift`: the same move in view pixels, for the drag layer. */
  | { kind: 'move'; record: AnnotationRecord; start: [number, number]; dx: number; dy: number; shift: [number, number] }
  | { kind: 'resize'; record: AnnotationRecord; handle: Handle; from: ViewBox; box: ViewBox }
  | { kind: 'erase'; ids: Set<string> };

export interface Poly {
  kind: 'polygon' | 'polyline' | MeasureMode;
  /** PDF-space vertices. */
  vertices: number[];
  cursor: [number, number] | null;
}

/** What the overlay's event handlers read without re-subscribing: the latest render's values. */
export interface Live {
  records: AnnotationRecord[];
  selected: AnnotationRecord | null;
  tool: string | null;
  m: Matrix;
  inv: Matrix;
  scale: number;
  toolStyles: Record<string, Partial<ToolStyle>>;
  commentAuthor: string;
  tabId: string;
  fileId: string;
  page: number;
  rotation: number;
  width: number;
  height: number;
}

/** The author and time a record made now carries. */
export const authorNow = (live: Live) => ({ name: authorName(live.commentAuthor), now: Date.now() });
export const toolStyle = (live: Live, name: string) => styleOf(live.toolStyles, name);

export const dist = (a: readonly number[], b: readonly number[]) => Math.hypot(a[0] - b[0], a[1] - b[1]);

export function handlePoints(b: ViewBox): Record<Handle, [number, number]> {
  const cx = (b.left + b.right) / 2;
  const cy = (b.top + b.bottom) / 2;
  return {
    nw: [b.left, b.top],
    n: [cx, b.top],
    ne: [b.right, b.top],
    e: [b.right, cy],
    se: [b.right, b.bottom],
    s: [cx, b.bottom],
    sw: [b.left, b.bottom],
    w: [b.left, cy],
  };
}

/** The handle of the box under the view point `v`, if any. */
export function handleAt(box: ViewBox, v: readonly number[]): Handle | undefined {
  const points = handlePoints(box);
  return HANDLES.find((h) => Math.abs(points[h][0] - v[0]) <= HANDLE_PX / 2 + 2 && Math.abs(points[h][1] - v[1]) <= HANDLE_PX / 2 + 2);
}

/** The box with the handle's edges moved to the point; an edge stops `gap` short of the opposite one. */
export function resizeBox(from: ViewBox, handle: Handle, x: number, y: number, gap: number): ViewBox {
  const b = { ...from };
  if (handle.includes('w')) b.left = Math.min(x, b.right - gap);
  if (handle.includes('e')) b.right = Math.max(x, b.left + gap);
  if (handle.includes('n')) b.top = Math.min(y, b.bottom - gap);
  if (handle.includes('s')) b.bottom = Math.max(y, b.top + gap);
  return b;
}

export function grow(b: ViewBox, by: number): ViewBox {
  return { left: b.left - by, top: b.top - by, right: b.right + by, bottom: b.bottom + by };
}

export function boxOf(a: readonly number[], b: readonly number[]): ViewBox {
  return { left: Math.min(a[0], b[0]), top: Math.min(a[1], b[1]), right: Math.max(a[0], b[0]), bottom: Math.max(a[1], b[1]) };
}

export function sameBox(a: ViewBox, b: ViewBox): boolean {
  return a.left === b.left && a.top === b.top && a.right === b.right && a.bottom === b.bottom;
}

/** The page as shown: its rotation and its box in PDF space (stamps stand upright inside it). */
export function pagePlace(live: Live): { rotation: number; box: Rect } {
  return { rotation: live.rotation, box: toPdfRect(live.inv, { left: 0, top: 0, right: live.width, bottom: live.height }) };
}

/** Adds a record as one undo step, unless the document cannot take comments. */
export async function addRecord(fileId: string, record: AnnotationRecord, select: boolean): Promise<boolean> {
  if (!(await canComment(fileId))) return false;
  commitAnnots(fileId, (list) => [...list, record as never], select ? record.id : undefined);
  return true;
}
