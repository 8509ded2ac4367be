/**
 * One mounted page: its canvas (replaced only once a new drawing succeeds), the text layer, links
 * and the active overlays.
 */
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { PageViewport } from 'pdfjs-dist';
import type { DocumentView, ViewLink } from '../engine/view/DocumentView';
import { URGENCY } from '../engine/view/drawPriority';
import type { TabRecord } from '../shell/state/types';
import { pageCanvases, takePageCanvas } from './canvasPool';
import { claimFirstDrawing } from './firstDraw';
import { openExternalUrl } from './openUrl';
import { overlayViewport, usePageOverlays, type PageOverlayProps } from './overlays';

export interface PageSlotProps {
  tab: TabRecord;
  fileId: string;
  doc: DocumentView;
  version: number;
  page: number;
  label: string;
  left: number;
  top: number;
  width: number;
  height: number;
  scale: number;
  rotation: number;
  /** Intersects the viewport: drawn at once the first time. */
  eager: boolean;
  linksActive: boolean;
  handTool: boolean;
  onNavigate: (page: number, top: number | null) => void;
  /**
   * Offers the view a way to start this page's first drawing at once (a navigation to the page
   * starts it before the view re-renders); null withdraws it.
   */
  offerDraw?: (page: number, draw: (() => void) | null) => void;
}

/** Delay before drawing: a redraw waits so zoom steps do not each redraw; an eager first draw does not wait. */
export function renderDelay(drawnBefore: boolean, eager: boolean): number {
  if (drawnBefore) return 140;
  return eager ? 0 : 60;
}

export const PageSlot = memo(function PageSlot(props: PageSlotProps) {
  const { doc, version, page, scale, rotation, eager } = props;
  const canvasBox = useRef<HTMLDivElement>(null);
  const textBox = useRef<HTMLDivElement>(null);
  const drawnBefore = useRef(false);
  // The canvas shown now (the ref of its box is gone by the time unmount effects run).
  const shown = useRef<HTMLCanvasElement | null>(null);
  const eagerRef = useRef(eager);
  eagerRef.current = eager;
  const [drawn, setDrawn] = useState(false);
  const [base, setBase] = useState<{ vp: PageViewport; links: ViewLink[] } | null>(null);

  // A page waiting for its delayed first drawing is drawn at once when it enters the viewport.
  // Layout effects: drawing starts in the same frame the page came into view, not one paint later.
  const drawNow = useRef<(() => void) | null>(null);
  useLayoutEffect(() => {
    if (eager) drawNow.current?.();
  }, [eager]);

  // Drawing: debounced, aborted by any newer change or by unmounting. A page in the viewport is
  // drawn at once; a page mounted ahead waits until the pages in view are drawn. The text layer
  // follows once paging has paused.
  useLayoutEffect(() => {
    const controller = new AbortController();
    const signal = controller.signal;
    let layer: { cancel(): void } | null = null;
    let started = false;
    const draw = async (background: boolean) => {
      if (started) return;
      started = true;
      if (drawNow.current) props.offerDraw?.(page, null);
      drawNow.current = null;
      clearTimeout(timer);
      const pool = pageCanvases();
      // The document's first page may already be drawing (it starts as the document opens).
      const early = drawnBefore.current ? null : claimFirstDrawing(doc, page, scale, rotation);
      const canvas = early?.canvas ?? takePageCanvas(props.width, props.height);
      canvas.className = 'pv-canvas';
      try {
        let ok = early ? await early.done : false;
        if (!ok && !signal.aborted) ok = await doc.render(page, canvas, { scale, rotation, signal, background });
        if (!ok || signal.aborted || !canvasBox.current) {
          pool.give(canvas);
          return;
        }
        const old = shown.current;
        canvasBox.current.replaceChildren(canvas);
        shown.current = canvas;
        if (old) pool.give(old);
        drawnBefore.current = true;
        setDrawn(true);
        // Not awaited: this drawing may itself be a background job, which must not wait on another.
        void doc
          .background(
            async () => {
              const vp = await doc.viewport(page, scale, rotation);
              if (signal.aborted || !textBox.current) return;
              textBox.current.replaceChildren();
              layer = await doc.renderTextLayer(page, textBox.current, vp);
              if (signal.aborted) layer.cancel();
            },
            { signal, urgency: URGENCY.shownPage },
          )
          .catch(() => undefined);
      } catch {
        if (shown.current !== canvas) pool.give(canvas);
        // A page that fails to draw keeps its placeholder or its previous picture.
      }
    };
    const eagerNow = eagerRef.current;
    const delay = renderDelay(drawnBefore.current, eagerNow);
    const start = () => {
      if (drawnBefore.current || eagerRef.current) void draw(false);
      else void doc.background(() => draw(true), { signal, urgency: URGENCY.ahead }).catch(() => undefined);
    };
    const timer = delay > 0 ? setTimeout(start, delay) : undefined;
    if (delay === 0) start();
    if (!drawnBefore.current) {
      drawNow.current = () => void draw(false);
      props.offerDraw?.(page, drawNow.current);
    }
    return () => {
      if (drawNow.current) props.offerDraw?.(page, null);
      drawNow.current = null;
      clearTimeout(timer);
      controller.abort();
      layer?.cancel();
    };
    // Drawing restarts only when what is drawn changes; the slot's size follows from the page and
    // scale, and the draw offer is made to whoever the parent names when the drawing starts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [doc, version, page, scale, rotation]);

  // Canvases of pages leaving the mounted range go back to the spare canvases at once.
  useEffect(
    () => () => {
      if (shown.current) pageCanvases().give(shown.current);
      shown.current = null;
    },
    [],
  );

  // Scale-1 viewport and links, whenever the page or the rotation changes.
  useEffect(() => {
    const controller = new AbortController();
    doc
      .background(
        async () => {
          const vp = await doc.viewport(page, 1, rotation);
          return { vp, links: await doc.links(page, vp) };
        },
        { signal: controller.signal, urgency: URGENCY.shownPage },
      )
      .then(
        (b) => !controller.signal.aborted && setBase(b),
        () => !controller.signal.aborted && setBase(null),
      );
    return () => controller.abort();
  }, [doc, version, page, rotation]);

  const overlays = usePageOverlays();
  const active = overlays.filter((o) => !o.when || o.when(props.tab));
  const overlayProps: PageOverlayProps | null = useMemo(
    () =>
      base
        ? {
            tab: props.tab,
            tabId: props.tab.id,
            fileId: props.fileId,
            page,
            scale,
            pageViewport: overlayViewport(base.vp),
            viewport: overlayViewport(base.vp.clone({ scale })),
          }
        : null,
    [base, props.tab, props.fileId, page, scale],
  );

  const activate = async (link: ViewLink) => {
    if (link.url) {
      openExternalUrl(link.url);
      return;
    }
    const target = await doc.resolveDestination(link.dest);
    if (target) props.onNavigate(target.page, target.top);
  };

  return (
    <div
      className="pv-page"
      data-page-number={page}
      role="img"
      aria-label={props.label}
      style={{ left: props.left, top: props.top, width: props.width, height: props.height }}
    >
      {!drawn && <div className="pv-placeholder" aria-hidden="true" />}
      <div className="pv-canvas-box" ref={canvasBox} />
      {overlayProps &&
        active
          .filter((o) => o.layer === 'belowText')
          .map((o) => <o.component key={o.id} {...overlayProps} />)}
      <div className={props.handTool ? 'pv-text textLayer pv-text-passive' : 'pv-text textLayer'} ref={textBox} />
      {overlayProps &&
        active
          .filter((o) => o.layer === 'aboveText')
          .map((o) => <o.component key={o.id} {...overlayProps} />)}
      {props.linksActive && base && (
        <div className="pv-links">
          {base.links.map((link, i) => (
            <button
              key={i}
              type="button"
              className="pv-link"
              title={link.url ?? undefined}
              aria-label={link.url ?? undefined}
              data-link-kind={link.url ? 'url' : 'dest'}
              style={{
                left: link.rect[0] * scale,
                top: link.rect[1] * scale,
                width: (link.rect[2] - link.rect[0]) * scale,
                height: (link.rect[3] - link.rect[1]) * scale,
              }}
              onClick={() => void activate(link)}
            />
          ))}
        </div>
      )}
    </div>
  );
});
