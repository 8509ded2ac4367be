/**
 * Page selection of the Organize grid: per tab, a sorted list of distinct 1-based page numbers.
 * Transient: never persisted, kept while the tab lives.
 */
import { create } from 'zustand';

export interface ClickModifiers {
  /** Ctrl on Windows and Linux, Command on macOS. */
  toggle: boolean;
  range: boolean;
}

/** De-duplicated, sorted, and limited to pages 1…pageCount. */
export function normalizeSelection(pages: Iterable<number>, pageCount = Infinity): number[] {
  return [...new Set(pages)].filter((p) => Number.isInteger(p) && p >= 1 && p <= pageCount).sort((a, b) => a - b);
}

/**
 * The selection after a click on a page: a plain click selects that page alone, Ctrl/Command
 * toggles it, Shift selects every page from the anchor to it (either direction).
 */
export function clickSelection(selection: readonly number[], page: number, mods: ClickModifiers, anchor: number | null): number[] {
  if (mods.range && anchor !== null) {
    const [from, to] = anchor <= page ? [anchor, page] : [page, anchor];
    return Array.from({ length: to - from + 1 }, (_, i) => from + i);
  }
  if (mods.toggle) return normalizeSelection(selection.includes(page) ? selection.filter((p) => p !== page) : [...selection, page]);
  return [page];
}

interface SelectionState {
  byTab: Record<string, number[]>;
}

export const useSelectionStore = create<SelectionState>(() => ({ byTab: {} }));

const EMPTY: number[] = [];

export function selectionOf(tabId: string): number[] {
  return useSelectionStore.getState().byTab[tabId] ?? EMPTY;
}

export function useSelection(tabId: string): number[] {
  return useSelectionStore((s) => s.byTab[tabId] ?? EMPTY);
}

export function setSelection(tabId: string, pages: Iterable<number>, pageCount = Infinity): void {
  const next = normalizeSelection(pages, pageCount);
  const current = selectionOf(tabId);
  if (next.length === current.length && next.every((p, i) => p === current[i])) return;
  useSelectionStore.setState((s) => ({ byTab: { ...s.byTab, [tabId]: next } }));
}

/** Drops selected numbers above the page count (after the document shrank). */
export function pruneSelection(tabId: string, pageCount: number): void {
  const current = selectionOf(tabId);
  if (current.some((p) => p > pageCount)) setSelection(tabId, current, pageCount);
}

/** Forgets the selections of tabs that no longer exist. */
export function forgetSelections(liveTabIds: ReadonlySet<string>): void {
  const byTab = useSelectionStore.getState().byTab;
  if (Object.keys(byTab).every((id) => liveTabIds.has(id))) return;
  useSelectionStore.setState({ byTab: Object.fromEntries(Object.entries(byTab).filter(([id]) => liveTabIds.has(id))) });
}
