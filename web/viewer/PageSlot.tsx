/**
 * One mounted page: its canvas (replaced only once a new drawing succeeds), the text layer, links
 * and the active overlays.
 */
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import type { PageViewport } from 'pdfjs-dist';
import type { DocumentView, ViewLink } from '../engine/view/DocumentView';
import type { TabRecord } from '../shell/state/types';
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
  const eagerRef = useRef(eager);
  eagerRef.current = eager;
  const [drawn, setDrawn] = useState(false);
  const [base, setBase] = useState<{ vp: PageViewport; links: ViewLink[] } | null>(null);

  // A page waiting for its delayed first drawing is drawn at once when it enters the viewport.
  const drawNow = useRef<(() => void) | null>(null);
  useEffect(() => {
    if (eager) drawNow.current?.();
  }, [eager]);

  // Drawing: debounced, aborted by any newer change or by unmounting.
  useEffect(() => {
    const controller = new AbortController();
    let layer: { cancel(): void } | null = null;
    let started = false;
    const draw = async () => {
      if (started) return;
      started = true;
      drawNow.current = null;
      clearTimeout(timer);
      const canvas = document.createElement('canvas');
      canvas.className = 'pv-canvas';
      try {
        const ok = await doc.render(page, canvas, { scale, rotation, signal: controller.signal });
        if (!ok || controller.signal.aborted || !canvasBox.current) {
          canvas.width = 0;
          canvas.height = 0;
          return;
        }
        const old = canvasBox.current.querySelector('canvas');
        canvasBox.current.replaceChildren(canvas);
        if (old) {
          old.width = 0;
          old.height = 0;
        }
        drawnBefore.current = true;
        setDrawn(true);
        const vp = await doc.viewport(page, scale, rotation);
        if (controller.signal.aborted || !textBox.current) return;
        textBox.current.replaceChildren();
        layer = await doc.renderTextLayer(page, textBox.current, vp);
        if (controller.signal.aborted) layer.cancel();
      } catch {
        canvas.width = 0;
        canvas.height = 0;
        // A page that fails to draw keeps its placeholder or its previous picture.
      }
    };
    const delay = renderDelay(drawnBefore.current, eagerRef.current);
    const timer = setTimeout(() => void draw(), delay);
    if (!drawnBefore.current) drawNow.current = () => void draw();
    return () => {
      drawNow.current = null;
      clearTimeout(timer);
      controller.abort();
      layer?.cancel();
    };
  }, [doc, version, page, scale, rotation]);

  // Canvases of pages leaving the mounted range are released at once.
  useEffect(
    () => () => {
      const old = canvasBox.current?.querySelector('canvas');
      if (old) {
        old.width = 0;
        old.height = 0;
      }
    },
    [],
  );

  // Scale-1 viewport and links, whenever the page or the rotation changes.
  useEffect(() => {
    let cancelled = false;
    (async () => {
      try {
        const vp = await doc.viewport(page, 1, rotation);
        const links = await doc.links(page, vp);
        if (!cancelled) setBase({ vp, links });
      } catch {
        if (!cancelled) setBase(null);
      }
    })();
    return () => {
      cancelled = true;
    };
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
