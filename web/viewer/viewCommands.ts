/** The view commands of a tab: zoom, fit, paging, rotation, spreads, and the show/sheet toggles. */
import { useAppStore } from '../shell/state/store';
import type { FitMode, SpreadMode, TabRecord } from '../shell/state/types';
import { updateTab } from '../shell/workspace/actions';
import { clampZoom, zoomStepDown, zoomStepUp } from './layout';
import { requestNavigation } from './navigation';

function tabOf(tabId: string): TabRecord | undefined {
  return useAppStore.getState().tabs.find((t) => t.id === tabId);
}

export function zoomIn(tabId: string): void {
  const tab = tabOf(tabId);
  if (tab) updateTab(tabId, { zoom: zoomStepUp(tab.zoom), fit: null });
}

export function zoomOut(tabId: string): void {
  const tab = tabOf(tabId);
  if (tab) updateTab(tabId, { zoom: zoomStepDown(tab.zoom), fit: null });
}

/** An explicit zoom (1 is "Actual Size"); clears the fit. */
export function setZoom(tabId: string, zoom: number): void {
  if (tabOf(tabId)) updateTab(tabId, { zoom: clampZoom(zoom), fit: null });
}

export function setFit(tabId: string, fit: FitMode): void {
  if (tabOf(tabId)) updateTab(tabId, { fit });
}

/** Pages moved by one paging step: two in a double spread. */
export function pageStep(tab: Pick<TabRecord, 'spread'>): number {
  return tab.spread === 'double' ? 2 : 1;
}

export function goToPage(tabId: string, page: number): void {
  const tab = tabOf(tabId);
  if (!tab) return;
  const count = tab.pageCount ?? 1;
  requestNavigation(tabId, { page: Math.min(Math.max(1, page), Math.max(1, count)) });
}

export function nextPage(tabId: string): void {
  const tab = tabOf(tabId);
  if (tab) goToPage(tabId, tab.page + pageStep(tab));
}

export function prevPage(tabId: string): void {
  const tab = tabOf(tabId);
  if (tab) goToPage(tabId, tab.page - pageStep(tab));
}

export function firstPage(tabId: string): void {
  goToPage(tabId, 1);
}

export function lastPage(tabId: string): void {
  const tab = tabOf(tabId);
  if (tab) goToPage(tabId, tab.pageCount ?? 1);
}

/** Turns the view by ±90°, kept in 0…270. */
export function rotateBy(tabId: string, delta: number): void {
  const tab = tabOf(tabId);
  if (tab) updateTab(tabId, { rotation: (((tab.rotation + delta) % 360) + 360) % 360 });
}

export function setSpread(tabId: string, spread: SpreadMode): void {
  if (tabOf(tabId)) updateTab(tabId, { spread });
}

export function toggleCover(tabId: string): void {
  const tab = tabOf(tabId);
  if (tab) updateTab(tabId, { cover: !tab.cover });
}

export function startSlideShow(tabId: string): void {
  useAppStore.getState().setUi({ slideshowTabId: tabId });
}

export function openProperties(): void {
  useAppStore.getState().setUi({ propertiesOpen: true });
}

/** Toggles the window's full-screen state; refusals by the platform are ignored. */
export function toggleFullScreen(): void {
  try {
    if (document.fullscreenElement) void document.exitFullscreen().catch(() => undefined);
    else void document.documentElement.requestFullscreen().catch(() => undefined);
  } catch {
    // not available here
  }
}
