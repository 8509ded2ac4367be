/**
 * The scrolling page view of a document tab: lays out every page, mounts the rows near the
 * viewport, keeps the tab's page, zoom and fit in step with what is shown, and hosts the page
 * toolbar, the view menu, the slide show and the Document Properties sheet.
 */
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import type { DocumentView } from '../engine/view/DocumentView';
import { URGENCY } from '../engine/view/drawPriority';
import { useT } from '../shell/i18n';
import { useAppStore } from '../shell/state/store';
import type { TabRecord } from '../shell/state/types';
import { updateTab } from '../shell/workspace/actions';
import { linksActiveFor } from '../shell/workspace/modeRegistry';
import {
  computeLayout,
  currentPageOf,
  fitZoom,
  keepPlace,
  navigationTarget,
  pageSizeFor,
  rowsInRange,
  SIZE_BATCH,
  wheelZoom,
  type Layout,
  type NavigationRequest,
} from './layout';
import { DocumentStateGate } from './DocumentStateGate';
import { usePageLabels } from './documentHooks';
import { lastViewport, rememberViewport } from './firstDraw';
import { onNavigationRequest, takePendingNavigation } from './navigation';
import { PageSlot } from './PageSlot';
import { PageToolbar } from './PageToolbar';
import { PropertiesSheet } from './PropertiesSheet';
import { SlideShow } from './SlideShow';
import { ViewMenu } from './ViewMenu';
import { nextPage, prevPage } from './viewCommands';
import './viewer.css';

export const READING_FILTERS = {
  normal: 'none',
  sepia: 'sepia(0.45) saturate(1.2) brightness(0.96) contrast(0.95)',
  night: 'invert(0.9) hue-rotate(180deg) contrast(0.9)',
} as const;


/** The document area of a tab: the page view, or the document's loading, password or error state. */
export function PageView({ tabId, tab: given }: { tabId?: string; tab?: TabRecord }) {
  const id = tabId ?? given?.id ?? '';
  const tab = useAppStore((s) => s.tabs.find((t) => t.id === id));
  if (!tab || !tab.fileId) return null;
  return (
    <DocumentStateGate
      tab={tab}
      ready={(fileId, doc, version) => <ReadyView key={fileId} tab={tab} fileId={fileId} doc={doc} version={version} />}
    />
  );
}

/**
 * Sizes of the pages: page 1 first, then batches of 50 as background work (they wait while pages in
 * view are drawn); `tick` changes after each step.
 */
function usePageSizes(doc: DocumentView): number {
  const [tick, setTick] = useState(0);
  // Whether this render already laid page 1 out with its real size.
  const page1Shown = useRef(false);
  page1Shown.current = doc.numPages > 0 && doc.knownSize(1) !== undefined;
  useEffect(() => {
    const controller = new AbortController();
    const signal = controller.signal;
    (async () => {
      if (doc.numPages === 0) return;
      // Page 1 is usually measured before the view first renders: no extra render for it then.
      if (!page1Shown.current) {
        try {
          await doc.pageSize(1);
        } catch {
          // page 1 cannot be measured: the assumed size stands in
        }
        if (signal.aborted) return;
        setTick((n) => n + 1);
      }
      for (let from = 2; from <= doc.numPages; from += SIZE_BATCH) {
        const to = Math.min(from + SIZE_BATCH, doc.numPages + 1);
        await doc.background(
          () => {
            const batch: Promise<unknown>[] = [];
            for (let p = from; p < to; p++) batch.push(doc.pageSize(p).catch(() => undefined));
            return Promise.all(batch);
          },
          { signal, urgency: URGENCY.ahead },
        );
        if (signal.aborted) return;
        setTick((n) => n + 1);
      }
    })().catch(() => undefined);
    return () => controller.abort();
  }, [doc]);
  return tick;
}

function ReadyView({ tab, fileId, doc, version }: { tab: TabRecord; fileId: string; doc: DocumentView; version: number }) {
  const t = useT();
  const scroller = useRef<HTMLDivElement>(null);
  // A new view starts from the size the last one measured, so its first render already places (and
  // starts drawing) the pages in view; its own measurement, before the first paint, corrects it.
  const [viewport, setViewport] = useState<{ width: number; height: number } | null>(lastViewport);
  const [scrollTop, setScrollTopState] = useState(0);
  // The scroll position last read or set, and whether the reader has scrolled since.
  const knownTop = useRef(0);
  const scrolled = useRef(false);
  const setScrollTop = (top: number) => {
    knownTop.current = top;
    scrolled.current = false;
    setScrollTopState(top);
  };
  const sizesTick = usePageSizes(doc);
  const labels = usePageLabels(doc);
  const readingTheme = useAppStore((s) => s.readingTheme);
  const slideshowTabId = useAppStore((s) => s.slideshowTabId);
  const propertiesOpen = useAppStore((s) => s.propertiesOpen);
  const activeId = useAppStore((s) => s.activeId);

  // Fit: the zoom follows the viewport while a fit is set, and is written back into the tab.
  const page1 = doc.numPages > 0 ? doc.knownSize(1) : undefined;
  const zoom = useMemo(() => {
    if (!tab.fit || !viewport || viewport.width <= 0) return tab.zoom;
    return fitZoom(tab.fit, pageSizeFor((p) => doc.knownSize(p), 1, tab.rotation), tab.spread, viewport);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- page1 stands for the size cache read inside
  }, [tab.fit, tab.zoom, tab.rotation, tab.spread, viewport, page1, doc]);
  useEffect(() => {
    if (tab.fit && Math.abs(zoom - tab.zoom) > 0.001) updateTab(tab.id, { zoom });
  }, [zoom, tab.fit, tab.zoom, tab.id]);

  const layout = useMemo(
    () =>
      computeLayout({
        pageCount: doc.numPages,
        sizeOf: (p) => doc.knownSize(p),
        zoom,
        spread: tab.spread,
        cover: tab.cover,
        rotation: tab.rotation,
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- sizesTick stands for the size cache reads inside
    [doc, sizesTick, zoom, tab.spread, tab.cover, tab.rotation],
  );
  const ready = doc.numPages === 0 || page1 !== undefined || sizesTick > 0;

  // Viewport measurement, again on every resize. A view that starts from the last measured size is
  // measured when the resize observer first reports (after layout, before paint), so mounting
  // forces no layout of its own; the very first view measures at once.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => {
      const width = el.clientWidth;
      const height = el.clientHeight;
      rememberViewport({ width, height });
      setViewport((prev) => (prev && prev.width === width && prev.height === height ? prev : { width, height }));
    };
    if (!viewportRef.current) measure();
    const ro = new ResizeObserver(() => flushSync(measure));
    ro.observe(el);
    // Focused once the view has been painted: focusing asks for an up-to-date layout, which is
    // cheap then and costly while the first page is still being drawn.
    let focusTimer: ReturnType<typeof setTimeout> | undefined;
    const focusFrame = requestAnimationFrame(() => {
      focusTimer = setTimeout(() => el.focus({ preventScroll: true }));
    });
    return () => {
      cancelAnimationFrame(focusFrame);
      clearTimeout(focusTimer);
      ro.disconnect();
    };
  }, []);

  const layoutRef = useRef<Layout>(layout);
  const initialDone = useRef(false);
  const tracked = useRef<number | null>(null);
  const pendingNav = useRef<NavigationRequest | null>(null);
  const tabRef = useRef(tab);
  tabRef.current = tab;
  const viewportRef = useRef(viewport);
  viewportRef.current = viewport;

  const firstDraws = useRef(new Map<number, () => void>());
  const offerDraw = useCallback((page: number, draw: (() => void) | null) => {
    if (draw) firstDraws.current.set(page, draw);
    else firstDraws.current.delete(page);
  }, []);
  const navigate = useCallback(
    (request: NavigationRequest) => {
      const el = scroller.current;
      const l = layoutRef.current;
      if (!el || !ready || !viewportRef.current) {
        pendingNav.current = request;
        return;
      }
      // The position and height are read (which makes the browser lay out now) only when needed.
      const target = navigationTarget(l, request, {
        scrollTop: request.ifNeeded ? el.scrollTop : 0,
        viewportHeight: request.ifNeeded ? el.clientHeight : 0,
        rotation: tabRef.current.rotation,
        pageHeightPt: doc.knownSize(request.page)?.height,
      });
      if (target === null) return;
      const moves = scrolled.current || target !== knownTop.current;
      if (moves) el.scrollTop = target;
      // A page already mounted but not drawn starts drawing now, while the view re-renders.
      firstDraws.current.get(request.page)?.();
      tracked.current = request.page;
      if (moves) setScrollTop(el.scrollTop);
      if (tabRef.current.page !== request.page) updateTab(tabRef.current.id, { page: request.page });
    },
    [ready, doc],
  );
  useEffect(() => onNavigationRequest(tab.id, navigate), [tab.id, navigate]);

  // Keep the place of the current page when the layout changes; first display navigates once.
  useLayoutEffect(() => {
    const el = scroller.current;
    const previous = layoutRef.current;
    layoutRef.current = layout;
    if (!el || !viewport || !ready) return;
    if (!initialDone.current) {
      initialDone.current = true;
      const request = takePendingNavigation(tab.id) ?? pendingNav.current ?? { page: Math.min(Math.max(1, tab.page), Math.max(1, doc.numPages)) };
      pendingNav.current = null;
      navigate(request);
      return;
    }
    if (previous !== layout && tracked.current) {
      const kept = keepPlace(previous, layout, tracked.current, { top: el.scrollTop, left: el.scrollLeft, viewportWidth: el.clientWidth });
      if (kept) {
        el.scrollTop = kept.top;
        el.scrollLeft = kept.left;
        setScrollTop(el.scrollTop);
      }
    }
    if (pendingNav.current) {
      const request = pendingNav.current;
      pendingNav.current = null;
      navigate(request);
    }
    // Runs when the layout or the viewport changes; the tab's page and navigation are read as they are then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [layout, viewport, ready]);

  // Current page: the page that occupies most of the viewport.
  const frame = useRef(0);
  const onScroll = () => {
    scrolled.current = true;
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => {
      const el = scroller.current;
      if (!el) return;
      setScrollTop(el.scrollTop);
      if (!initialDone.current) return;
      const current = currentPageOf(layoutRef.current, el.scrollTop, el.clientHeight);
      if (current !== null && current !== tracked.current) {
        tracked.current = current;
        if (tabRef.current.page !== current) updateTab(tabRef.current.id, { page: current });
      }
    });
  };
  useEffect(() => () => cancelAnimationFrame(frame.current), []);

  // Ctrl/Cmd-wheel zoom over the page area (the page would otherwise scroll or zoom itself).
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const wheel = (e: WheelEvent) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      e.preventDefault();
      const current = tabRef.current;
      updateTab(current.id, { zoom: wheelZoom(current.zoom, e.deltaY), fit: null });
    };
    el.addEventListener('wheel', wheel, { passive: false });
    return () => el.removeEventListener('wheel', wheel);
  }, []);

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
    const el = scroller.current;
    if (!el || el.scrollWidth > el.clientWidth + 1) return;
    e.preventDefault();
    if (e.key === 'ArrowRight') nextPage(tab.id);
    else prevPage(tab.id);
  };

  // Hand tool: the primary button drags the scroll position.
  const handTool = tab.tool === 'hand';
  const drag = useRef<{ x: number; y: number; left: number; top: number } | null>(null);
  const onPointerDown = (e: React.PointerEvent) => {
    if (!handTool || e.button !== 0 || !scroller.current) return;
    scroller.current.setPointerCapture(e.pointerId);
    drag.current = { x: e.clientX, y: e.clientY, left: scroller.current.scrollLeft, top: scroller.current.scrollTop };
    e.preventDefault();
  };
  const onPointerMove = (e: React.PointerEvent) => {
    const d = drag.current;
    const el = scroller.current;
    if (!d || !el) return;
    el.scrollLeft = d.left - (e.clientX - d.x);
    el.scrollTop = d.top - (e.clientY - d.y);
  };
  const endDrag = () => {
    drag.current = null;
  };

  const onNavigate = useCallback((page: number, top: number | null) => navigate(top === null ? { page } : { page, top }), [navigate]);

  const vh = viewport?.height ?? 0;
  const areaWidth = Math.max(layout.contentWidth, viewport?.width ?? 0);
  const mounted = ready && viewport ? rowsInRange(layout.rows, scrollTop - vh, scrollTop + 2 * vh) : [];
  const eager = new Set(ready && viewport ? rowsInRange(layout.rows, scrollTop, scrollTop + vh) : []);
  const linksActive = linksActiveFor(tab);
  const labelOf = (p: number) => labels?.[p - 1] || String(p);

  return (
    <div className="pv-root" data-view-tab={tab.id} data-testid="page-view" data-reading-theme={readingTheme}>
      <div
        ref={scroller}
        className={handTool ? 'pv-scroll pv-hand' : 'pv-scroll'}
        tabIndex={0}
        dir="ltr"
        data-testid="page-scroll"
        onScroll={onScroll}
        onKeyDown={onKeyDown}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
      >
        <div className="pv-area" style={{ width: areaWidth, height: layout.contentHeight, ['--pv-filter' as string]: READING_FILTERS[readingTheme] ?? 'none' }}>
          {mounted.map((rowIndex) => {
            const row = layout.rows[rowIndex];
            return row.pages.map((p) => (
              <PageSlot
                key={p.page}
                tab={tab}
                fileId={fileId}
                doc={doc}
                version={version}
                page={p.page}
                label={`${t('view.page')} ${labelOf(p.page)}`}
                left={areaWidth / 2 + p.dx}
                top={row.top}
                width={p.width}
                height={p.height}
                scale={layout.scale}
                rotation={tab.rotation}
                eager={eager.has(rowIndex)}
                linksActive={linksActive}
                handTool={handTool}
                onNavigate={onNavigate}
                offerDraw={offerDraw}
              />
            ));
          })}
        </div>
      </div>
      <PageToolbar tab={tab} zoom={zoom} labels={labels} />
      <ViewMenu tab={tab} />
      {slideshowTabId === tab.id && <SlideShow tab={tab} doc={doc} />}
      {propertiesOpen && activeId === tab.id && <PropertiesSheet tab={tab} doc={doc} />}
    </div>
  );
}
