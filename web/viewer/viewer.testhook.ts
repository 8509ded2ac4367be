/**
 * End-to-end hook for the page view: opens fetched bytes in a tab of the central store and mounts
 * that tab's page view, with its navigation pane beside it, over the window.
 */
import { createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { installBytesSource, putTestBytes } from '../engine/view/view.testhook';
import { releaseDocuments } from '../engine/view/registry';
import { useAppStore } from '../shell/state/store';
import type { TabRecord } from '../shell/state/types';
import { activateTab, addTab, closeTabsNow, updateTab } from '../shell/workspace/actions';
import { pageCanvases } from './canvasPool';
import { installViewer } from './install';
import { requestNavigation } from './navigation';
import { PageView } from './PageView';
import { AttachmentsPane, BookmarksPane, LayersPane, ThumbnailsPane } from './panes';
import { speechChunks } from './speech';

let root: Root | null = null;
let host: HTMLDivElement | null = null;

const PANES = { thumbnails: ThumbnailsPane, bookmarks: BookmarksPane, attachments: AttachmentsPane, layers: LayersPane } as const;

function Harness({ tabId }: { tabId: string }) {
  const tab = useAppStore((s) => s.tabs.find((t) => t.id === tabId));
  if (!tab) return null;
  const Pane = PANES[tab.navPane as keyof typeof PANES] ?? ThumbnailsPane;
  return createElement(
    'div',
    { style: { position: 'fixed', inset: 0, display: 'flex', zIndex: 10, background: '#fff' } },
    createElement('aside', { 'data-testid': 'pane', style: { width: 200, overflow: 'auto', borderRight: '1px solid #ddd' } }, createElement(Pane, { tab })),
    createElement('div', { style: { flex: 1, position: 'relative', minWidth: 0 } }, createElement(PageView, { tabId })),
  );
}

/** Resolves as soon as the page of the tab's view holds a drawn canvas (canvases are inserted complete). */
function drawn(tabId: string, page: number): Promise<void> {
  const selector = `[data-view-tab="${tabId}"] .pv-page[data-page-number="${page}"] canvas`;
  return new Promise((resolve) => {
    if (document.querySelector(selector)) return resolve();
    const observer = new MutationObserver(() => {
      if (!document.querySelector(selector)) return;
      observer.disconnect();
      resolve();
    });
    observer.observe(document.body, { childList: true, subtree: true });
  });
}

function unmount(): void {
  root?.unmount();
  host?.remove();
  root = null;
  host = null;
}

export function install(target: Record<string, unknown>): void {
  installViewer();
  target.viewer = {
    /** Opens the fixture as a tab (fields of the tab record may be given) and shows its page view. */
    async open(fileId: string, url: string, fields: Partial<TabRecord> = {}) {
      installBytesSource();
      const res = await fetch(url);
      putTestBytes(fileId, new Uint8Array(await res.arrayBuffer()));
      const id = fields.id ?? `tab_${fileId}`;
      if (!useAppStore.getState().tabs.some((t) => t.id === id)) addTab({ title: `${fileId}.pdf`, fileId, fileSize: 1234, ...fields, id });
      else {
        updateTab(id, fields);
        activateTab(id);
        // A shown tab moves only through navigation requests.
        if (fields.page) requestNavigation(id, { page: fields.page });
      }
      useAppStore.getState().setPref('sidebarOpen', true);
      unmount();
      // Inside the application's own workspace when it is there; else a bare frame of our own.
      if (document.querySelector('[data-testid=workspace]')) return id;
      host = document.createElement('div');
      document.body.appendChild(host);
      root = createRoot(host);
      root.render(createElement(Harness, { tabId: id }));
      return id;
    },
    /** Closes the view (as when going to the home screen) without closing the tab. */
    unmount() {
      unmount();
      activateTab(null);
      releaseDocuments(new Set());
    },
    closeTab(id: string) {
      unmount();
      closeTabsNow([id]);
    },
    tab: (id: string) => useAppStore.getState().tabs.find((t) => t.id === id) ?? null,
    update: (id: string, fields: Partial<TabRecord>) => updateTab(id, fields),
    navigate: (id: string, page: number, top?: number) => requestNavigation(id, top === undefined ? { page } : { page, top }),
    setReadingTheme: (theme: 'normal' | 'sepia' | 'night') => useAppStore.getState().setPref('readingTheme', theme),
    ui: () => {
      const s = useAppStore.getState();
      return { slideshowTabId: s.slideshowTabId, propertiesOpen: s.propertiesOpen, readingAloudTabId: s.readingAloudTabId, toast: s.toast?.text ?? null };
    },
    chunks: (text: string) => speechChunks(text),
    /** Milliseconds from adding the tab (bytes already at hand) to page 1 drawn in its view. */
    async timeFirstPage(fileId: string, url: string, fields: Partial<TabRecord> = {}) {
      installBytesSource();
      const res = await fetch(url);
      putTestBytes(fileId, new Uint8Array(await res.arrayBuffer()));
      const id = `tab_${fileId}`;
      const t0 = performance.now();
      addTab({ title: `${fileId}.pdf`, fileId, fileSize: 1, ...fields, id });
      await drawn(id, 1);
      return { id, ms: performance.now() - t0 };
    },
    /** Navigates page by page, each time waiting until the page is drawn; total milliseconds. */
    async stepThrough(tabId: string, first: number, last: number) {
      const t0 = performance.now();
      for (let p = first; p <= last; p++) {
        requestNavigation(tabId, { page: p });
        await drawn(tabId, p);
      }
      return performance.now() - t0;
    },
    /** Releases the spare page canvases (a first open with none left by an earlier document). */
    dropSpareCanvases: () => pageCanvases().clear(),
    /** Canvases currently allocated in the tab's view. */
    canvases: (tabId: string) => document.querySelectorAll(`[data-view-tab="${tabId}"] canvas`).length,
  };
}
