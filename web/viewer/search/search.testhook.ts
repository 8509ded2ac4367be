/**
 * End-to-end hook for find-in-document: runs the document search and pattern search on a file
 * opened through the view hook and hands the hits back as plain data, and opens a fixture in
 * a workspace tab with the page view and the Search pane plugged in.
 */
import { getDocument } from '../../engine/view/registry';
import { installBytesSource, putTestBytes } from '../../engine/view/view.testhook';
import { useAppStore } from '../../shell/state/store';
import type { TabRecord } from '../../shell/state/types';
import { activateTab, addTab } from '../../shell/workspace/actions';
import { installViewer } from '../install';
import { installSearch } from './install';
import { searchDocument, searchPatternDocument, type SearchOptions } from './searchDocument';

function doc(fileId: string) {
  const d = getDocument(fileId);
  if (!d) throw new Error(`${fileId} is not ready`);
  return d;
}

export function install(target: Record<string, unknown>): void {
  target.search = {
    run: (fileId: string, query: string, options: Omit<SearchOptions, 'signal' | 'onPage'> = {}) => searchDocument(doc(fileId), query, options),
    pattern: (fileId: string, source: string, flags = '') => searchPatternDocument(doc(fileId), new RegExp(source, flags)),
    /** Time to find every hit, and how many there are. */
    async timed(fileId: string, query: string) {
      const start = performance.now();
      const hits = await searchDocument(doc(fileId), query, {});
      return { ms: performance.now() - start, count: hits.length };
    },
    /** Opens the fixture at `url` in an active workspace tab; returns the tab id. */
    async openTab(fileId: string, url: string, fields: Partial<TabRecord> = {}) {
      installViewer();
      installSearch();
      installBytesSource();
      const res = await fetch(url);
      putTestBytes(fileId, new Uint8Array(await res.arrayBuffer()));
      const id = fields.id ?? `tab_${fileId}`;
      if (!useAppStore.getState().tabs.some((t) => t.id === id)) addTab({ title: `${fileId}.pdf`, fileId, fileSize: 1234, ...fields, id });
      activateTab(id);
      return id;
    },
    state: (tabId: string) => {
      const s = useAppStore.getState().search[tabId];
      return s ? { ...s, hits: s.hits.map((h) => ({ id: h.id, page: h.page, match: h.snippet.match })) } : null;
    },
    tab: (tabId: string) => useAppStore.getState().tabs.find((t) => t.id === tabId) ?? null,
  };
}
