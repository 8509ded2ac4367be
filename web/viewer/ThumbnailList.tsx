/**
 * The thumbnails pane's list: one entry per page, but only the entries near the visible part of the
 * pane are mounted (a thousand-page document keeps a few dozen), each drawn once it is mounted. The
 * current page is marked and kept in view; a click navigates.
 */
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { DocumentView } from '../engine/view/DocumentView';
import { useAppStore } from '../shell/state/store';
import type { TabRecord } from '../shell/state/types';
import { rowsInRange, THUMB_ENTRY_EXTRA, thumbnailSlots, THUMB_WIDTH } from './layout';
import { requestNavigation } from './navigation';
import { usePageLabels, usePageThumbnail } from './documentHooks';

/** Entries within this distance of the visible part of the pane are mounted and drawn. */
const THUMB_MARGIN = 400;

/** Where the list starts inside its scrolling container, in the container's content coordinates. */
function listOffset(list: HTMLElement, scroller: HTMLElement): number {
  return list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
}

function scrollParentOf(el: HTMLElement | null): HTMLElement | null {
  for (let node = el?.parentElement ?? null; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return null;
}

export function ThumbnailList({ tab, doc, version }: { tab: TabRecord; doc: DocumentView; version: number }) {
  const labels = usePageLabels(doc);
  // The current page comes from the store: the frame may hand over a tab record from before paging.
  const current = useAppStore((s) => s.tabs.find((t) => t.id === tab.id)?.page ?? tab.page);
  const list = useRef<HTMLDivElement>(null);
  const scrollerRef = useRef<HTMLElement | null>(null);
  const [measured, setMeasured] = useState(0);
  const [view, setView] = useState<{ top: number; height: number }>({ top: 0, height: 0 });
  // The entries appear once the pages in view are drawn: a document just opened shows its page first.
  const [entriesShown, setEntriesShown] = useState(false);
  useEffect(() => {
    const controller = new AbortController();
    doc.whenDrawingIdle(controller.signal).then(() => setEntriesShown(true), () => undefined);
    return () => controller.abort();
  }, [doc]);

  // Page 1 is usually measured before the document is ready (not after an edit re-opens it).
  useEffect(() => {
    let cancelled = false;
    if (doc.numPages > 0 && doc.knownSize(1) === undefined) doc.pageSize(1).then(() => !cancelled && setMeasured((n) => n + 1), () => undefined);
    return () => {
      cancelled = true;
    };
  }, [doc]);

  // Sizes of further pages arrive while the document is shown; the slots follow the page changes
  // that come with reading, and page 1 being measured.
  const slots = useMemo(
    () => thumbnailSlots(doc.numPages, (p) => doc.knownSize(p)),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- measured and current stand for the size cache reads inside
    [doc, measured, current],
  );

  // The current page's entry is kept in view (nearest edge), as the page view moves.
  const keepCurrentInView = useRef<() => void>(() => undefined);
  keepCurrentInView.current = () => {
    const el = list.current;
    const scroller = scrollerRef.current;
    const slot = slots.rows[current - 1];
    if (!el || !scroller || !slot) return;
    const top = listOffset(el, scroller) + slot.top;
    const bottom = top + slot.height;
    if (top < scroller.scrollTop) scroller.scrollTop = top;
    else if (bottom > scroller.scrollTop + scroller.clientHeight) scroller.scrollTop = bottom - scroller.clientHeight;
  };
  useLayoutEffect(() => keepCurrentInView.current(), [current]);

  // The visible part of the pane, relative to the list. Measured when the resize observer reports,
  // after layout: mounting the list forces no layout of its own (it opens beside the first page).
  useEffect(() => {
    const el = list.current;
    if (!el) return;
    let scroller: HTMLElement | null = null;
    const measure = () => {
      if (scroller) setView({ top: scroller.scrollTop - listOffset(el, scroller), height: scroller.clientHeight });
    };
    const ro = new ResizeObserver(() => {
      if (!scroller) {
        scroller = scrollParentOf(el);
        if (!scroller) return;
        scrollerRef.current = scroller;
        scroller.addEventListener('scroll', measure, { passive: true });
        ro.observe(scroller);
        keepCurrentInView.current();
      }
      measure();
    });
    ro.observe(el);
    return () => {
      scroller?.removeEventListener('scroll', measure);
      ro.disconnect();
    };
  }, []);

  const shown = entriesShown && view.height > 0 ? rowsInRange(slots.rows, view.top - THUMB_MARGIN, view.top + view.height + THUMB_MARGIN) : [];

  // The entries shown get their own page's size: until it is known an entry has page 1's frame,
  // and a turned (landscape) page would be squeezed into an upright one.
  const unmeasured = shown.filter((i) => doc.knownSize(i + 1) === undefined).join(',');
  useEffect(() => {
    if (!unmeasured) return;
    let cancelled = false;
    const pages = unmeasured.split(',').map((i) => Number(i) + 1);
    Promise.allSettled(pages.map((p) => doc.pageSize(p))).then(() => !cancelled && setMeasured((n) => n + 1));
    return () => {
      cancelled = true;
    };
  }, [doc, unmeasured]);
  return (
    <div ref={list} className="pv-thumbs" data-testid="thumbnails" dir="ltr" style={{ height: slots.height }}>
      {shown.map((i) => (
        <Thumb
          key={i + 1}
          tabId={tab.id}
          doc={doc}
          version={version}
          page={i + 1}
          top={slots.rows[i].top}
          height={slots.rows[i].height - THUMB_ENTRY_EXTRA}
          label={labels?.[i] || String(i + 1)}
          current={i + 1 === current}
        />
      ))}
    </div>
  );
}

const Thumb = memo(function Thumb({
  tabId,
  doc,
  version,
  page,
  top,
  height,
  label,
  current,
}: {
  tabId: string;
  doc: DocumentView;
  version: number;
  page: number;
  top: number;
  height: number;
  label: string;
  current: boolean;
}) {
  const src = usePageThumbnail(doc, page, THUMB_WIDTH, version);

  return (
    <button
      type="button"
      className={current ? 'pv-thumb pv-thumb-current' : 'pv-thumb'}
      aria-current={current ? 'page' : undefined}
      data-page={page}
      style={{ top }}
      onClick={() => requestNavigation(tabId, { page })}
    >
      <span className="pv-thumb-img" style={{ width: THUMB_WIDTH, height }}>
        {src && <img src={src} alt="" width={THUMB_WIDTH} height={height} />}
      </span>
      <span className="pv-thumb-label">{label}</span>
    </button>
  );
});
