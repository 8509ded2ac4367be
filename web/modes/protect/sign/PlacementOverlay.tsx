/**
 * The placement layer over every drawn page of the tab that asked to place a signature: a preview box
 * follows the pointer; a press and drag draws the box (a drag of 10 screen pixels or less places the
 * default box centred on the press). From the keyboard, the focused page's box starts in its middle,
 * arrow keys move it (Shift: further) and Enter places it. Escape cancels (installed globally).
 */
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { useT } from '../../../shell/i18n';
import type { PageOverlayProps } from '../../../viewer/overlays';
import { boxToPdf, clearPlacement, placementKind, usePlacementStore, type Box, type PlacementRequest } from './placement';

interface Point {
  x: number;
  y: number;
}

const DRAG_MIN_PX = 10;

/** The default box centred on a point, in view pixels. */
function defaultBox(request: PlacementRequest, at: Point, scale: number): Box {
  const size = placementKind(request.kind)?.defaultSize(request) ?? { width: 200, height: 56 };
  const width = size.width * scale;
  const height = size.height * scale;
  return { left: at.x - width / 2, top: at.y - height / 2, width, height };
}

export function PlacementOverlay(props: PageOverlayProps) {
  const request = usePlacementStore((s) => s.request);
  const busy = usePlacementStore((s) => s.busyTab === props.tabId);
  if (busy) return <SigningBadge />;
  if (!request || request.tabId !== props.tabId) return null;
  return <PlacementLayer {...props} request={request} />;
}

function SigningBadge() {
  const t = useT();
  return (
    <div className="sg-busy" role="status" aria-live="polite" data-testid="sign-busy">
      <span className="pv-spinner" aria-hidden="true" />
      {t('sign.signing')}
    </div>
  );
}

function PlacementLayer({ tab, page, scale, viewport, request }: PageOverlayProps & { request: PlacementRequest }) {
  const t = useT();
  const root = useRef<HTMLDivElement>(null);
  const [hover, setHover] = useState<Point | null>(null);
  const [drag, setDrag] = useState<{ from: Point; to: Point } | null>(null);
  const [keyAt, setKeyAt] = useState<Point | null>(null);
  const kind = placementKind(request.kind);

  // The current page's layer takes the focus, so the keyboard can place right away.
  useEffect(() => {
    if (page === tab.page) root.current?.focus({ preventScroll: true });
  }, [page, tab.page]);

  const at = (e: PointerEvent): Point => {
    const r = root.current!.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };

  const place = (box: Box) => {
    // The request ends before signing starts; a second click cannot place twice.
    clearPlacement();
    void kind?.place(request, tab, page, boxToPdf(box, (x, y) => viewport.convertToPdfPoint(x, y)));
  };

  const down = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture(e.pointerId);
    const p = at(e);
    setDrag({ from: p, to: p });
  };
  const move = (e: PointerEvent<HTMLDivElement>) => {
    const p = at(e);
    if (drag) setDrag({ from: drag.from, to: p });
    else setHover(p);
  };
  const up = (e: PointerEvent<HTMLDivElement>) => {
    if (!drag) return;
    const to = at(e);
    setDrag(null);
    const { from } = drag;
    if (Math.hypot(to.x - from.x, to.y - from.y) > DRAG_MIN_PX) {
      place({ left: Math.min(from.x, to.x), top: Math.min(from.y, to.y), width: Math.abs(to.x - from.x), height: Math.abs(to.y - from.y) });
    } else {
      place(defaultBox(request, from, scale));
    }
  };

  const key = (e: KeyboardEvent<HTMLDivElement>) => {
    const current = keyAt ?? { x: viewport.width / 2, y: viewport.height / 2 };
    const step = (e.shiftKey ? 50 : 10) * scale;
    const moves: Record<string, Point> = {
      ArrowLeft: { x: -step, y: 0 },
      ArrowRight: { x: step, y: 0 },
      ArrowUp: { x: 0, y: -step },
      ArrowDown: { x: 0, y: step },
    };
    if (moves[e.key]) {
      e.preventDefault();
      e.stopPropagation();
      const d = moves[e.key];
      setKeyAt({ x: Math.min(viewport.width, Math.max(0, current.x + d.x)), y: Math.min(viewport.height, Math.max(0, current.y + d.y)) });
    } else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      e.stopPropagation();
      place(defaultBox(request, current, scale));
    }
  };

  const band = drag && {
    left: Math.min(drag.from.x, drag.to.x),
    top: Math.min(drag.from.y, drag.to.y),
    width: Math.abs(drag.to.x - drag.from.x),
    height: Math.abs(drag.to.y - drag.from.y),
  };
  const previewAt = drag ? null : (hover ?? keyAt);
  const preview = previewAt && defaultBox(request, previewAt, scale);

  return (
    <div
      ref={root}
      className="sg-place-layer"
      data-testid="sign-place-layer"
      data-page={page}
      role="button"
      tabIndex={0}
      aria-label={t('sign.placeLabel', { page: String(page) })}
      onPointerDown={down}
      onPointerMove={move}
      onPointerUp={up}
      onPointerLeave={() => setHover(null)}
      onPointerCancel={() => setDrag(null)}
      onKeyDown={key}
      onFocus={() => setKeyAt((p) => p ?? { x: viewport.width / 2, y: viewport.height / 2 })}
      onBlur={() => setKeyAt(null)}
    >
      {preview && (
        <div className="sg-preview" data-testid="sign-preview" style={{ ...preview, fontSize: 9 * scale }}>
          {kind?.preview(request)}
        </div>
      )}
      {band && band.width + band.height > 0 && <div className="sg-band" data-testid="sign-band" style={band} />}
    </div>
  );
}
