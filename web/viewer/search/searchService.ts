/**
 * The window's find service: one search runner bound to the central store (`search` per tab), the
 * document registry and the page view's navigation. Panes and find commands go through it.
 */
import { getDocument } from '../../engine/view/registry';
import { tDocument } from '../../shell/i18n';
import { selectSearch } from '../../shell/state/selectors';
import { useAppStore } from '../../shell/state/store';
import { createSearchRunner } from './searchRunner';

export type HitNavigator = (tabId: string, page: number, top: number | null) => void;

let navigator: HitNavigator | null = null;

/** Set by the page view: shows a page of a tab, with `top` in PDF space (null: the page alone). */
export function setHitNavigator(next: HitNavigator | null): void {
  navigator = next;
}

function tabOf(tabId: string) {
  return useAppStore.getState().tabs.find((t) => t.id === tabId) ?? null;
}

export const searchRunner = createSearchRunner({
  getState: (tabId) => selectSearch(useAppStore.getState(), tabId),
  setState: (tabId, partial) => {
    // A search that outlived its tab must not bring the tab's search state back.
    if (!tabOf(tabId)) {
      searchRunner.cancel(tabId);
      return;
    }
    useAppStore.getState().setSearch(tabId, partial);
  },
  getDocument: (tabId) => {
    const fileId = tabOf(tabId)?.fileId;
    return fileId ? (getDocument(fileId) ?? null) : null;
  },
  navigate: (tabId, page, top) => {
    if (navigator) navigator(tabId, page, top);
    else useAppStore.setState((s) => ({ tabs: s.tabs.map((t) => (t.id === tabId ? { ...t, page } : t)) }));
  },
  onError: (_tabId, error) => useAppStore.getState().showToast(tDocument('search.failed', { message: error.message })),
});
