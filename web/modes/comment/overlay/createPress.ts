/**
 * A press on the overlay while a creation tool is selected: a note, stamp or sticker is made at
 * once; pens, text boxes, the eraser, shapes and distances start a gesture; polygons, polylines,
 * perimeters and areas take a vertex.
 */
import type { PointerEvent as ReactPointerEvent } from 'react';
import { hitAnnotation } from '../../../engine/annotations';
import { getLanguage } from '../../../shell/i18n';
import { noteRecord, stampRecord, stickerRecord } from '../create';
import { focusCommentField } from '../state';
import { addRecord, authorNow, dist, pagePlace, toolStyle, type Gesture, type Live, type Poly } from './gesture';
import { apply } from './viewMath';

export interface CreatePressContext {
  live: Live;
  poly: Poly | null;
  setPoly: (p: Poly | null) => void;
  finishPoly: (p: Poly | null) => Promise<void>;
  startWindowGesture: (g: Gesture, pointerId: number) => void;
  toPdf: (v: readonly number[]) => [number, number];
  toView: (e: { clientX: number; clientY: number }) => [number, number];
}

export function createPress(e: ReactPointerEvent, ctx: CreatePressContext): void {
  const { live, poly, setPoly, finishPoly, startWindowGesture, toPdf, toView } = ctx;
  const { tool, page, scale, records, m } = live;
  if (e.button !== 0 || !tool) return;
  e.preventDefault();
  e.stopPropagation();
  const v = toView(e);
  const p = toPdf(v);
  const s = (name: string) => toolStyle(live, name);
  const author = () => authorNow(live);
  const add = (record: Parameters<typeof addRecord>[1], select: boolean) => addRecord(live.fileId, record, select);
  const lang = getLanguage();
  switch (tool) {
    case 'pencil':
    case 'highlighterPen':
      startWindowGesture({ kind: 'ink', points: [...p], last: v, highlighter: tool === 'highlighterPen' }, e.pointerId);
      return;
    case 'textBox':
      startWindowGesture({ kind: 'box', start: v, end: v, purpose: 'textBox' }, e.pointerId);
      return;
    case 'note': {
      const record = noteRecord(page, p[0], p[1], s('note'), author());
      focusCommentField(record.id);
      void add(record, true);
      return;
    }
    case 'stamp':
      void add(stampRecord(page, p[0], p[1], s('stamp'), author(), lang, pagePlace(live)), true);
      return;
    case 'sticker':
      void add(stickerRecord(page, p[0], p[1], s('sticker').emoji, author(), pagePlace(live)), true);
      return;
    case 'eraser': {
      const ids = new Set<string>();
      const tol = 6 / scale;
      for (const r of records) if (hitAnnotation(r, p[0], p[1], tol)) ids.add(r.id);
      startWindowGesture({ kind: 'erase', ids }, e.pointerId);
      return;
    }
    case 'shapes':
    case 'measure': {
      const kind = tool === 'shapes' ? s('shapes').shape : s('measure').measure;
      if (kind === 'polygon' || kind === 'polyline' || kind === 'perimeter' || kind === 'area') {
        // The second press of a double click adds nothing; the double click finishes.
        if (e.detail >= 2) return;
        if (poly && poly.kind === kind) {
          const first = apply(m, poly.vertices[0], poly.vertices[1]);
          if (poly.vertices.length >= 6 && dist(first, v) <= 10) {
            void finishPoly(poly);
            return;
          }
          setPoly({ ...poly, vertices: [...poly.vertices, ...p] });
        } else {
          setPoly({ kind: kind as Poly['kind'], vertices: [...p], cursor: null });
        }
        return;
      }
      startWindowGesture({ kind: 'box', start: v, end: v, purpose: tool === 'measure' ? 'distance' : 'shape' }, e.pointerId);
      return;
    }
  }
}
