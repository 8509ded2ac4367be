/** The slide show: one page at a time over the whole window, in full screen, driven by keys and clicks. */
import { useCallback, useEffect, useRef, useState } from 'react';
import type { DocumentView } from '../engine/view/DocumentView';
import { useT } from '../shell/i18n';
import { useAppStore } from '../shell/state/store';
import type { TabRecord } from '../shell/state/types';
import { requestNavigation } from './navigation';

const NEXT_KEYS = new Set(['ArrowRight', 'ArrowDown', 'PageDown', ' ', 'Enter']);
const PREV_KEYS = new Set(['ArrowLeft', 'ArrowUp', 'PageUp', 'Backspace']);
export const CONTROLS_HIDE_MS = 1800;

export function SlideShow({ tab, doc }: { tab: TabRecord; doc: DocumentView }) {
  const t = useT();
  const count = doc.numPages;
  const [page, setPage] = useState(Math.min(Math.max(1, tab.page), Math.max(1, count)));
  const [controls, setControls] = useState(true);
  const [win, setWin] = useState({ width: window.innerWidth, height: window.innerHeight });
  const box = useRef<HTMLDivElement>(null);
  const pageRef = useRef(page);
  pageRef.current = page;
  const ended = useRef(false);

  const end = useCallback(() => {
    if (ended.current) return;
    ended.current = true;
    if (document.fullscreenElement) void document.exitFullscreen().catch(() => undefined);
    useAppStore.getState().setUi({ slideshowTabId: null });
    requestNavigation(tab.id, { page: pageRef.current });
  }, [tab.id]);

  const go = useCallback((p: number) => setPage(Math.min(Math.max(1, p), Math.max(1, count))), [count]);

  // Full screen at start; leaving it by any means ends the show.
  useEffect(() => {
    let entered = false;
    const change = () => {
      if (document.fullscreenElement) entered = true;
      else if (entered) end();
    };
    document.addEventListener('fullscreenchange', change);
    try {
      void document.documentElement.requestFullscreen?.().catch(() => undefined);
    } catch {
      // refused: the show runs in the window
    }
    return () => document.removeEventListener('fullscreenchange', change);
  }, [end]);

  // Keys are taken before anything else sees them.
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      let handled = true;
      if (NEXT_KEYS.has(e.key)) go(pageRef.current + 1);
      else if (PREV_KEYS.has(e.key)) go(pageRef.current - 1);
      else if (e.key === 'Home') go(1);
      else if (e.key === 'End') go(count);
      else if (e.key === 'Escape') end();
      else handled = false;
      if (handled) {
        e.preventDefault();
        e.stopImmediatePropagation();
      }
    };
    window.addEventListener('keydown', key, { capture: true });
    return () => window.removeEventListener('keydown', key, { capture: true });
  }, [go, end, count]);

  useEffect(() => {
    const resize = () => setWin({ width: window.innerWidth, height: window.innerHeight });
    window.addEventListener('resize', resize);
    return () => window.removeEventListener('resize', resize);
  }, []);

  // Controls and pointer show on movement and hide after 1.8 s of stillness.
  const hideTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const poke = useCallback(() => {
    setControls(true);
    clearTimeout(hideTimer.current);
    hideTimer.current = setTimeout(() => setControls(false), CONTROLS_HIDE_MS);
  }, []);
  useEffect(() => {
    poke();
    return () => clearTimeout(hideTimer.current);
  }, [poke]);

  // Draw the page at the largest scale that fits the window.
  const [frame, setFrame] = useState<{ width: number; height: number } | null>(null);
  useEffect(() => {
    const controller = new AbortController();
    (async () => {
      try {
        const size = await doc.pageSize(page);
        const scale = Math.min(win.width / size.width, win.height / size.height);
        const canvas = document.createElement('canvas');
        const ok = await doc.render(page, canvas, { scale, signal: controller.signal });
        if (!ok || !box.current) {
          canvas.width = 0;
          return;
        }
        canvas.style.width = `${size.width * scale}px`;
        canvas.style.height = `${size.height * scale}px`;
        const old = box.current.querySelector('canvas');
        box.current.replaceChildren(canvas);
        if (old) old.width = 0;
        setFrame({ width: size.width * scale, height: size.height * scale });
      } catch {
        // the previous page stays
      }
    })();
    return () => controller.abort();
  }, [doc, page, win]);

  useEffect(
    () => () => {
      const old = box.current?.querySelector('canvas');
      if (old) old.width = 0;
    },
    [],
  );

  return (
    <div
      className={controls ? 'pv-show' : 'pv-show pv-show-idle'}
      data-testid="slideshow"
      data-page={page}
      dir="ltr"
      onMouseMove={poke}
      onClick={(e) => {
        if ((e.target as HTMLElement).closest('.pv-show-controls')) return;
        if (e.clientX >= window.innerWidth * 0.3) go(page + 1);
        else go(page - 1);
      }}
    >
      <div className="pv-show-page" ref={box} style={frame ?? undefined} />
      <div className="pv-show-controls" hidden={!controls}>
        <button type="button" aria-label={t('view.prevPage')} onClick={() => go(page - 1)}>
          ‹
        </button>
        <span>
          {page} / {count}
        </span>
        <button type="button" aria-label={t('view.nextPage')} onClick={() => go(page + 1)}>
          ›
        </button>
        <button type="button" onClick={end} data-testid="end-show">
          {t('view.endShow')}
        </button>
      </div>
    </div>
  );
}
