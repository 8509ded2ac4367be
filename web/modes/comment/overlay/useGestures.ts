/**
 * The gesture in progress, from press to release: the window follows the pointer, the overlay
 * draws the draft, and the release makes, moves, resizes or erases records as one undo step.
 * A moved record's copy follows by a transform of the drag layer, without a render per move.
 */
import { useCallback, useEffect, useRef, useState, type MutableRefObject, type RefObject } from 'react';
import { annotationBounds, hitAnnotation, scaleAnnotation, translateAnnotation, type Rect } from '../../../engine/annotations';
import { getLanguage } from '../../../shell/i18n';
import { commitAnnots, deleteAnnots, updateAnnot } from '../../../shell/session/session';
import { simplifyPath, MIN_STEP_PX } from '../ink';
import { clickTextBox, inkRecord, markupRecord, measureRecord, shapeRecord, textBoxRecord, MARKUP_TOOLS, type MarkupTool, type ShapeTool } from '../create';
import { canComment } from '../state';
import { addRecord, authorNow, boxOf, dist, MIN_DRAG_PX, resizeBox, sameBox, toolStyle, type Gesture, type Live } from './gesture';
import { selectionQuads, selectTextAlong } from './textSelection';
import { toPdfRect } from './viewMath';

export interface Gestures {
  /** The gesture in progress as last drawn. */
  draft: Gesture | null;
  /** The gesture in progress as the pointer has it (ahead of `draft` while a record is moved). */
  gesture: MutableRefObject<Gesture | null>;
  /** Ref for the layer carrying a moved record's copy. */
  dragLayerRef: (el: HTMLDivElement | null) => void;
  startWindowGesture: (g: Gesture, pointerId: number) => void;
}

export function useGestures(
  root: RefObject<HTMLDivElement | null>,
  live: MutableRefObject<Live>,
  tool: string | null,
  toPdf: (v: readonly number[]) => [number, number],
  toView: (e: { clientX: number; clientY: number }) => [number, number],
  openTextBox: (id: string) => void,
): Gestures {
  const [draft, setDraft] = useState<Gesture | null>(null);
  const gesture = useRef<Gesture | null>(null);
  // The layer carrying a moved record's copy and its selection: pointer moves only shift it.
  const dragLayer = useRef<HTMLDivElement | null>(null);
  const placeDragLayer = useCallback(() => {
    const el = dragLayer.current;
    const g = gesture.current;
    if (el && g?.kind === 'move') el.style.transform = `translate(${g.shift[0]}px, ${g.shift[1]}px)`;
  }, []);
  const dragLayerRef = useCallback(
    (el: HTMLDivElement | null) => {
      dragLayer.current = el;
      placeDragLayer();
    },
    [placeDragLayer],
  );

  // A change of tool abandons the gesture in progress.
  useEffect(() => {
    gesture.current = null;
    setDraft(null);
  }, [tool]);

  const finish = useCallback(
    async (g: Gesture) => {
      const { page: pg, fileId: file } = live.current;
      const author = () => authorNow(live.current);
      const style = (name: string) => toolStyle(live.current, name);
      const lang = getLanguage();
      switch (g.kind) {
        case 'ink': {
          const pts = simplifyPath(g.points);
          if (pts.length < 2) return;
          const name = g.highlighter ? 'highlighterPen' : 'pencil';
          await addRecord(file, inkRecord(pg, [pts], style(name), g.highlighter, author()), false);
          return;
        }
        case 'box': {
          const far = dist(g.start, g.end) > MIN_DRAG_PX;
          const a = toPdf(g.start);
          const b = toPdf(g.end);
          const tool = live.current.tool ?? '';
          if (g.purpose === 'textBox') {
            const s = style('textBox');
            const rect: Rect = far ? [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[0], b[0]), Math.max(a[1], b[1])] : clickTextBox(a[0], a[1], s.fontSize);
            const record = textBoxRecord(pg, rect, s, author());
            if (await addRecord(file, record, true)) openTextBox(record.id);
            return;
          }
          if (!far) return;
          if (g.purpose === 'markup' && MARKUP_TOOLS.has(tool)) {
            // A flat drag along a line (begun just beside its first letter) marks the text it
            // crossed; a box too flat to see is never made.
            if (Math.abs(g.end[1] - g.start[1]) < MIN_DRAG_PX) {
              const found = root.current && selectTextAlong(root.current, g.start, g.end) ? selectionQuads(live.current.tabId) : [];
              if (found.length === 0 || !(await canComment(file))) return;
              const made = found.map(({ page: p, lines }) => markupRecord(tool as MarkupTool, p, lines, style(tool), author()));
              commitAnnots(file, (list) => [...list, ...(made as never[])]);
              window.setTimeout(() => window.getSelection()?.removeAllRanges(), 30);
              return;
            }
            const rect = toPdfRect(live.current.inv, boxOf(g.start, g.end));
            await addRecord(file, markupRecord(tool as MarkupTool, pg, [rect], style(tool), author()), false);
            return;
          }
          if (g.purpose === 'distance') {
            await addRecord(file, measureRecord(pg, 'distance', [a[0], a[1], b[0], b[1]], style('measure'), author(), lang, live.current.rotation), true);
            return;
          }
          const s = style('shapes');
          const shape = s.shape as ShapeTool;
          await addRecord(file, shapeRecord(shape, pg, [a[0], a[1], b[0], b[1]], s, author()), true);
          return;
        }
        case 'move':
          if (g.dx !== 0 || g.dy !== 0) updateAnnot(file, g.record.id, (r) => translateAnnotation(r as never, g.dx, g.dy));
          return;
        case 'resize': {
          if (sameBox(g.from, g.box)) return;
          const from = annotationBounds(g.record);
          const to = toPdfRect(live.current.inv, g.box);
          // The box was drawn around the bounds; map the bounds' own corners.
          updateAnnot(file, g.record.id, (r) => scaleAnnotation(r as never, from, to));
          return;
        }
        case 'erase':
          if (g.ids.size) deleteAnnots(file, [...g.ids]);
          return;
      }
    },
    [live, root, toPdf, openTextBox],
  );

  const startWindowGesture = useCallback(
    (g: Gesture, pointerId: number) => {
      gesture.current = g;
      setDraft({ ...g });
      const move = (e: PointerEvent) => {
        if (e.pointerId !== pointerId) return;
        const cur = gesture.current;
        if (!cur) return;
        const v = toView(e);
        const { records: list, scale: s } = live.current;
        switch (cur.kind) {
          case 'ink':
            if (dist(v, cur.last) < MIN_STEP_PX) return;
            cur.last = v;
            cur.points.push(...toPdf(v));
            break;
          case 'box':
            cur.end = v;
            break;
          case 'move': {
            const [sx, sy] = toPdf(cur.start);
            const [x, y] = toPdf(v);
            cur.dx = x - sx;
            cur.dy = y - sy;
            cur.shift = [v[0] - cur.start[0], v[1] - cur.start[1]];
            // No render: the copy drawn at the press follows by a transform.
            placeDragLayer();
            return;
          }
          case 'resize': {
            const [hx, hy] = [v[0], v[1]];
            cur.box = resizeBox(cur.from, cur.handle, hx, hy, 4 * s);
            break;
          }
          case 'erase': {
            const [x, y] = toPdf(v);
            const tol = 6 / s;
            for (const r of list) if (!cur.ids.has(r.id) && hitAnnotation(r, x, y, tol)) cur.ids.add(r.id);
            break;
          }
        }
        setDraft({ ...cur } as Gesture);
      };
      const end = (e: PointerEvent) => {
        if (e.pointerId !== pointerId) return;
        window.removeEventListener('pointermove', move);
        window.removeEventListener('pointerup', end);
        window.removeEventListener('pointercancel', end);
        const cur = gesture.current;
        gesture.current = null;
        setDraft(null);
        if (cur && e.type === 'pointerup') void finish(cur);
      };
      window.addEventListener('pointermove', move);
      window.addEventListener('pointerup', end);
      window.addEventListener('pointercancel', end);
    },
    [live, finish, toPdf, toView, placeDragLayer],
  );

  return { draft, gesture, dragLayerRef, startWindowGesture };
}
