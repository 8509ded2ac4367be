/** Selectors of the central store (plain functions, usable with `useAppStore(selector)`). */
import { useMemo, useRef } from 'react';
import { mergeToolStyle } from './toolStyles';
import { SEARCH_DEFAULTS, useAppStore } from './store';
import type { AppState, SearchState, TabRecord, ToolStyle } from './types';

/** The tab whose id is `activeId`, or null on the home screen. */
export function selectActiveTab(state: Pick<AppState, 'tabs' | 'activeId'>): TabRecord | null {
  if (state.activeId === null) return null;
  return state.tabs.find((t) => t.id === state.activeId) ?? null;
}

/** A tool's merged style (base, tool defaults, user changes). */
export function selectToolStyle(state: Pick<AppState, 'toolStyles'>, tool: string): ToolStyle {
  return mergeToolStyle(tool, state.toolStyles[tool]);
}

/** A tab's search state, with the defaults when the tab has none yet. */
export function selectSearch(state: Pick<AppState, 'search'>, tabId: string): SearchState {
  return state.search[tabId] ?? SEARCH_DEFAULTS;
}

// React hooks over the window's store.
export const useActiveTab = () => useAppStore(selectActiveTab);

/** Whether two records of one tab differ in nothing but the current page. */
export function samePageAside(a: TabRecord, b: TabRecord): boolean {
  if (a === b) return true;
  const keys = Object.keys(b) as (keyof TabRecord)[];
  if (keys.length !== Object.keys(a).length) return false;
  return keys.every((key) => key === 'page' || a[key] === b[key]);
}

/**
 * The active tab for the window's frame (title bar, sidebar, inspector, mode tool bar): the same
 * record while only the current page changes, so paging re-renders just the parts that show the
 * page (the page view, its toolbar and the thumbnails, which follow the page themselves).
 */
export function useActiveTabFrame(): TabRecord | null {
  const last = useRef<TabRecord | null>(null);
  return useAppStore((s) => {
    const tab = selectActiveTab(s);
    const previous = last.current;
    if (previous && tab && samePageAside(previous, tab)) return previous;
    last.current = tab;
    return tab;
  });
}
export const useSearch = (tabId: string) => useAppStore((s) => selectSearch(s, tabId));
export function useToolStyle(tool: string): ToolStyle {
  const changed = useAppStore((s) => s.toolStyles[tool]);
  return useMemo(() => mergeToolStyle(tool, changed), [tool, changed]);
}
