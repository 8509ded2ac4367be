/**
 * Redaction marks as the session keeps them, and what Redact mode makes of them: marks from a drag,
 * from search hits and from whole pages, the inspector's summary, and the engine's per-page marks.
 */
import type { RedactionMark as EngineMark } from '../../engine/core';
import { makeId } from '../../shell/ids';
import { registerSessionSlot } from '../../shell/session';

export type Rect = [number, number, number, number];

/** One mark: a PDF-space rectangle on a 1-based page, with the matched text for Find & Redact marks. */
export interface Mark {
  id: string;
  page: number;
  rect: Rect;
  label?: string;
  [field: string]: unknown;
}

/** Drags smaller than this (CSS pixels, each way) make no mark. */
export const MIN_DRAG = 4;

export function newMark(page: number, rect: Rect, label?: string): Mark {
  const [a, b, c, d] = rect;
  const mark: Mark = { id: makeId('rd'), page, rect: [Math.min(a, c), Math.min(b, d), Math.max(a, c), Math.max(b, d)] };
  if (label) mark.label = label;
  return mark;
}

/**
 * The pending marks of each document, kept in its session: neither undo steps nor unsaved changes
 * (marks are a plan until applied), and gone when the document closes.
 */
export const pendingMarks = registerSessionSlot<readonly Mark[]>({ key: 'redact.marks', initial: () => [] });

/** The marks of a file. */
export function marksOf(fileId: string): readonly Mark[] {
  return pendingMarks.get(fileId);
}

export function addMarks(fileId: string, marks: readonly Mark[]): void {
  if (marks.length) pendingMarks.set(fileId, (list) => [...list, ...marks]);
}

export function removeMark(fileId: string, id: string): void {
  pendingMarks.set(fileId, (list) => list.filter((m) => m.id !== id));
}

export function clearMarks(fileId: string): void {
  pendingMarks.set(fileId, () => []);
}

/** Drops the marks with these ids (they were applied). */
export function dropMarks(fileId: string, ids: ReadonlySet<string>): void {
  pendingMarks.set(fileId, (list) => list.filter((m) => !ids.has(m.id)));
}

/** n marks on p distinct pages. */
export function markSummary(marks: readonly { page: number }[]): { n: number; p: number } {
  return { n: marks.length, p: new Set(marks.map((m) => m.page)).size };
}

/** Every rectangle of every hit becomes a mark labelled with the matched text. */
export function marksFromHits(hits: readonly { page: number; rects: readonly number[][]; snippet: { match: string } }[]): Mark[] {
  return hits.flatMap((hit) => hit.rects.map((r) => newMark(hit.page, [r[0], r[1], r[2], r[3]], hit.snippet.match)));
}

/**
 * The engine's marks: one per page (0-based) holding all that page's rectangles, with the box colour
 * and the overlay text trimmed (none when empty).
 */
export function engineMarks(marks: readonly Mark[], color: string, overlayText: string): EngineMark[] {
  const byPage = new Map<number, Rect[]>();
  for (const mark of marks) {
    const list = byPage.get(mark.page) ?? [];
    list.push(mark.rect);
    byPage.set(mark.page, list);
  }
  const overlay = overlayText.trim();
  return [...byPage].map(([page, rects]) => ({ page: page - 1, rects, color, ...(overlay ? { overlayText: overlay } : {}) }));
}

/**
 * The PDF-space rectangle of a drag between two view-space points (CSS pixels of the page at the
 * display scale), or null when it is smaller than the minimum either way.
 */
export function dragToRect(
  from: { x: number; y: number },
  to: { x: number; y: number },
  toPdf: (x: number, y: number) => number[],
): Rect | null {
  if (Math.abs(to.x - from.x) < MIN_DRAG || Math.abs(to.y - from.y) < MIN_DRAG) return null;
  const [x1, y1] = toPdf(from.x, from.y);
  const [x2, y2] = toPdf(to.x, to.y);
  return [Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2)];
}
