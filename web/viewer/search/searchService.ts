/**
 * The window's find service: one search runner bound to the central store (`search` per tab), the
 * document registry and the page view's navigation. Panes and find commands go through it.
 */
import { getDocument, useRegistryStore } from '../../engine/view/registry';
import { tDocument } from '../../shell/i18n';
import { selectSearch } from '../../shell/state/selectors';
import { useAppStore } from '../../shell/state/store';
import { requestNavigation } from '../navigation';
import type { DocumentView } from '../../engine/view/DocumentView';
import { searchDocument } from './searchDocument';
import { createSearchRunner, type SearchableDocument } from './searchRunner';

// One searchable wrapper per document view: the runner tells a new document by its identity.
const searchables = new WeakMap<DocumentView, SearchableDocument>();
function searchable(view: DocumentView): SearchableDocument {
  let found = searchables.get(view);
  if (!found) {
    found = { numPages: view.numPages, search: (query, options) => searchDocument(view, query, options) };
    searchables.set(view, found);
  }
  return found;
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
    const view = fileId ? getDocument(fileId) : undefined;
    return view ? searchable(view) : null;
  },
  navigate: (tabId, page, top) => requestNavigation(tabId, top === null ? { page } : { page, top }),
  onError: (_tabId, error) => useAppStore.getState().showToast(tDocument('search.failed', { message: error.message })),
});

// A commit replaces a file's document view: results of tabs showing it are searched again.
useRegistryStore.subscribe(() => {
  for (const tabId of Object.keys(useAppStore.getState().search)) searchRunner.refreshIfStale(tabId);
});

/** Makes hit `index` of the tab (modulo the hit count) active and shows it. */
export function goToHit(tabId: string, index: number): void {
  searchRunner.goToHit(tabId, index);
}
