/** With the select tool, the page's cursor over records (move, or pointer for text marks) and over the selection's handles. */
import { useEffect, useLayoutEffect, useState, type MutableRefObject, type RefObject } from 'react';
import { annotationBounds, hitAnnotation, isMarkup } from '../../../engine/annotations';
import { HANDLE_CURSORS, handleAt, RESIZABLE, type Gesture, type Live } from './gesture';
import { toViewBox } from './viewMath';

export function useHoverCursor(
  root: RefObject<HTMLDivElement | null>,
  live: MutableRefObject<Live>,
  gesture: MutableRefObject<Gesture | null>,
  tool: string | null,
  toPdf: (v: readonly number[]) => [number, number],
  toView: (e: { clientX: number; clientY: number }) => [number, number],
): void {
  const [hoverCursor, setHoverCursor] = useState<string | undefined>(undefined);
  useEffect(() => {
    const el = root.current?.parentElement;
    if (!el || tool !== 'select') return;
    const hover = (e: PointerEvent) => {
      if (e.buttons !== 0 || gesture.current) return;
      const v = toView(e);
      const { records: list, selected: sel, m: mat, scale: s } = live.current;
      let cursor: string | undefined;
      if (sel && RESIZABLE.has(sel.kind)) {
        const h = handleAt(toViewBox(mat, annotationBounds(sel)), v);
        if (h) cursor = HANDLE_CURSORS[h];
      }
      if (!cursor) {
        const [x, y] = toPdf(v);
        for (let i = list.length - 1; i >= 0; i--)
          if (hitAnnotation(list[i], x, y, 6 / s)) {
            cursor = isMarkup(list[i]) ? 'pointer' : 'move';
            break;
          }
      }
      setHoverCursor(cursor);
    };
    const leave = () => setHoverCursor(undefined);
    el.addEventListener('pointermove', hover);
    el.addEventListener('pointerleave', leave);
    return () => {
      el.removeEventListener('pointermove', hover);
      el.removeEventListener('pointerleave', leave);
      setHoverCursor(undefined);
    };
  }, [root, live, gesture, tool, toPdf, toView]);
  useLayoutEffect(() => {
    const el = root.current?.parentElement;
    if (!el) return;
    el.style.cursor = hoverCursor ?? '';
    return () => {
      el.style.cursor = '';
    };
  }, [root, hoverCursor]);
}
