/**
 * With the select tool or a text-markup tool, the page's own presses, seen before the text layer:
 * selecting, moving and resizing records, opening a text box for typing, and marking text.
 */
import { useEffect, type MutableRefObject, type RefObject } from 'react';
import { annotationBounds, hitAnnotation, isMarkup, type AnnotationRecord } from '../../../engine/annotations';
import { commitAnnots, selectAnnot } from '../../../shell/session/session';
import { markupRecord, MARKUP_TOOLS, type MarkupTool } from '../create';
import { canComment } from '../state';
import { authorNow, grow, handleAt, RESIZABLE, toolStyle, type Gesture, type Live } from './gesture';
import { selectionQuads } from './textSelection';
import { toViewBox } from './viewMath';

export function usePagePresses(
  root: RefObject<HTMLDivElement | null>,
  live: MutableRefObject<Live>,
  tool: string | null,
  startWindowGesture: (g: Gesture, pointerId: number) => void,
  toPdf: (v: readonly number[]) => [number, number],
  toView: (e: { clientX: number; clientY: number }) => [number, number],
  openTextBox: (id: string) => void,
): void {
  useEffect(() => {
    const el = root.current?.parentElement;
    if (!el || !tool || (tool !== 'select' && !MARKUP_TOOLS.has(tool))) return;
    const author = () => authorNow(live.current);
    const style = (name: string) => toolStyle(live.current, name);
    const down = (e: PointerEvent) => {
      if (e.button !== 0) return;
      const target = e.target as HTMLElement | null;
      // The inspector's text box editor and the note popups handle their own presses.
      if (target?.closest('.cm-editor, .cm-popup')) return;
      const v = toView(e);
      const { records: list, selected: sel, m: mat, scale: s } = live.current;
      if (tool === 'select') {
        if (sel && RESIZABLE.has(sel.kind)) {
          const box = grow(toViewBox(mat, annotationBounds(sel)), 0);
          const hit = handleAt(box, v);
          if (hit) {
            swallow(e);
            focusPage(el);
            startWindowGesture({ kind: 'resize', record: sel, handle: hit, from: box, box }, e.pointerId);
            return;
          }
        }
        const [x, y] = toPdf(v);
        const tol = 6 / s;
        let hit: AnnotationRecord | null = null;
        for (let i = list.length - 1; i >= 0 && !hit; i--) if (hitAnnotation(list[i], x, y, tol)) hit = list[i];
        if (!hit) {
          if (live.current.selected) selectAnnot(live.current.fileId, null);
          return;
        }
        swallow(e);
        focusPage(el);
        selectAnnot(live.current.fileId, hit.id);
        if (!isMarkup(hit)) startWindowGesture({ kind: 'move', record: hit, start: v, dx: 0, dy: 0, shift: [0, 0] }, e.pointerId);
        return;
      }
      // A text-markup tool: a press on text selects text (marked on release); elsewhere it draws a box.
      const onText = target?.closest('.textLayer') && target.tagName === 'SPAN';
      if (onText) {
        const up = () => {
          window.removeEventListener('pointerup', up, true);
          window.setTimeout(() => void markSelection(), 0);
        };
        window.addEventListener('pointerup', up, true);
        return;
      }
      swallow(e);
      startWindowGesture({ kind: 'box', start: v, end: v, purpose: 'markup' }, e.pointerId);
    };
    const markSelection = async () => {
      const { tabId, tool: current, fileId: file } = live.current;
      if (!current || !MARKUP_TOOLS.has(current)) return;
      const found = selectionQuads(tabId);
      if (found.length === 0 || !(await canComment(file))) return;
      const a = author();
      const made = found.map(({ page: pg, lines }) => markupRecord(current as MarkupTool, pg, lines, style(current), a));
      commitAnnots(file, (list) => [...list, ...(made as never[])]);
      window.setTimeout(() => window.getSelection()?.removeAllRanges(), 30);
    };
    const dbl = (e: MouseEvent) => {
      if (tool !== 'select') return;
      const [x, y] = toPdf(toView(e));
      const sel = live.current.selected;
      if (sel?.kind === 'text' && hitAnnotation(sel, x, y, 0)) {
        e.preventDefault();
        openTextBox(sel.id);
      }
    };
    el.addEventListener('pointerdown', down, true);
    el.addEventListener('dblclick', dbl, true);
    return () => {
      el.removeEventListener('pointerdown', down, true);
      el.removeEventListener('dblclick', dbl, true);
    };
  }, [root, live, tool, startWindowGesture, toPdf, toView, openTextBox]);
}

function swallow(e: Event): void {
  e.preventDefault();
  e.stopPropagation();
  // The click that follows must not reach a link under the record.
  const stop = (c: Event) => {
    c.preventDefault();
    c.stopPropagation();
  };
  window.addEventListener('click', stop, { capture: true, once: true });
  window.setTimeout(() => window.removeEventListener('click', stop, true), 800);
}

/** Keys (arrows, Delete, copy and paste) go to the page once a comment is taken, whatever had the focus. */
function focusPage(pageElement: HTMLElement): void {
  pageElement.closest<HTMLElement>('.pv-scroll')?.focus({ preventScroll: true });
}
