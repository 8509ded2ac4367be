/**
 * The marks of one page, hatched in red, and — with the Redact Area tool — drawing new ones: press
 * and drag; a box of at least 4 × 4 pixels becomes a mark. Double-click a mark (or focus it and press
 * Delete) to remove it; its tooltip is the matched text of Find & Redact marks.
 */
import { useMemo, useRef, useState, type PointerEvent } from 'react';
import { useT } from '../../shell/i18n';
import type { PageOverlayProps } from '../../viewer/overlays';
import { addMarks, dragToRect, newMark, pendingMarks, removeMark, type Mark } from './marks';

interface Point {
  x: number;
  y: number;
}

function boxOf(mark: Mark, viewport: PageOverlayProps['viewport']) {
  const [x1, y1, x2, y2] = viewport.convertToViewportRectangle(mark.rect);
  return { left: Math.min(x1, x2), top: Math.min(y1, y2), width: Math.abs(x2 - x1), height: Math.abs(y2 - y1) };
}

export function RedactOverlay({ tab, fileId, page, viewport }: PageOverlayProps) {
  const t = useT();
  const all = pendingMarks.use(fileId);
  const marks = useMemo(() => all.filter((m) => m.page === page), [all, page]);
  const drawing = tab.tool === 'redactArea';
  const root = useRef<HTMLDivElement>(null);
  const [drag, setDrag] = useState<{ from: Point; to: Point } | null>(null);

  const at = (e: PointerEvent): Point => {
    const r = root.current!.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };

  const down = (e: PointerEvent<HTMLDivElement>) => {
    if (!drawing || e.button !== 0 || e.target !== e.currentTarget) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture(e.pointerId);
    const p = at(e);
    setDrag({ from: p, to: p });
  };
  const move = (e: PointerEvent<HTMLDivElement>) => {
    if (drag) setDrag({ from: drag.from, to: at(e) });
  };
  const up = (e: PointerEvent<HTMLDivElement>) => {
    if (!drag) return;
    setDrag(null);
    const rect = dragToRect(drag.from, at(e), (x, y) => viewport.convertToPdfPoint(x, y));
    if (rect) addMarks(fileId, [newMark(page, rect)]);
  };

  const preview = drag && {
    left: Math.min(drag.from.x, drag.to.x),
    top: Math.min(drag.from.y, drag.to.y),
    width: Math.abs(drag.to.x - drag.from.x),
    height: Math.abs(drag.to.y - drag.from.y),
  };

  return (
    <div
      ref={root}
      className={drawing ? 'rd-layer is-drawing' : 'rd-layer'}
      data-testid="redact-layer"
      data-page={page}
      onPointerDown={down}
      onPointerMove={move}
      onPointerUp={up}
      onPointerCancel={() => setDrag(null)}
    >
      {marks.map((mark) => (
        <div
          key={mark.id}
          className="rd-mark"
          data-testid="redact-mark"
          data-mark={mark.id}
          role="img"
          tabIndex={0}
          aria-label={mark.label ? `${t('redact.mark')}: ${mark.label}` : t('redact.mark')}
          title={mark.label}
          style={boxOf(mark, viewport)}
          onDoubleClick={() => removeMark(fileId, mark.id)}
          onKeyDown={(e) => {
            if (e.key === 'Delete' || e.key === 'Backspace') {
              e.preventDefault();
              e.stopPropagation();
              removeMark(fileId, mark.id);
            }
          }}
        />
      ))}
      {preview && <div className="rd-preview" data-testid="redact-preview" style={preview} />}
    </div>
  );
}
