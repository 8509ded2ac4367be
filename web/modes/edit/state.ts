/**
 * Edit mode's state per tab: the selected line, image or link, the open text editor and whether a
 * change is being written. Transient: it ends with the tab, and a selection belongs to the bytes
 * it was made on, so any change of the document's bytes leaves it behind.
 */
import { create } from 'zustand';
import type { ImageObjectInfo } from '../../engine/pdfium/content';
import type { TextLine } from './lines';
import type { PageLink } from './pageModel';

export type EditSelection =
  | { kind: 'text'; page: number; line: TextLine; bytes: Uint8Array }
  | { kind: 'image'; page: number; image: ImageObjectInfo; bytes: Uint8Array }
  | { kind: 'link'; page: number; link: PageLink; bytes: Uint8Array };

/** The text field over the page: an existing line's editor, or new text at a point (PDF space). */
export interface TextEditor {
  page: number;
  bytes: Uint8Array;
  line: TextLine | null;
  /** Where new text was clicked (PDF space); for an existing line, its origin. */
  at: [number, number];
  /** What has been typed so far, kept if the field is left some other way than committing. */
  text: string;
}

/** A box dragged with the link tool, waiting for the "New Link" sheet. */
export interface PendingLink {
  page: number;
  rect: [number, number, number, number];
}

/** Arrow-key moves of the selection not written yet (PDF space). */
export interface PendingNudge {
  sel: EditSelection;
  dx: number;
  dy: number;
}

interface TabEditState {
  selection: EditSelection | null;
  editor: TextEditor | null;
  pendingLink: PendingLink | null;
  nudge: PendingNudge | null;
  busy: boolean;
}

const EMPTY: TabEditState = Object.freeze({ selection: null, editor: null, pendingLink: null, nudge: null, busy: false });

export const useEditStore = create<{ byTab: Record<string, TabEditState> }>(() => ({ byTab: {} }));

export function editStateOf(tabId: string): TabEditState {
  return useEditStore.getState().byTab[tabId] ?? EMPTY;
}

export function setEditState(tabId: string, change: Partial<TabEditState>): void {
  useEditStore.setState((s) => ({ byTab: { ...s.byTab, [tabId]: { ...(s.byTab[tabId] ?? EMPTY), ...change } } }));
}

export function useEditState(tabId: string): TabEditState {
  return useEditStore((s) => s.byTab[tabId] ?? EMPTY);
}

/** Drops the state of tabs that are gone. */
export function forgetTabs(keep: ReadonlySet<string>): void {
  const byTab = useEditStore.getState().byTab;
  if (Object.keys(byTab).every((id) => keep.has(id))) return;
  useEditStore.setState({ byTab: Object.fromEntries(Object.entries(byTab).filter(([id]) => keep.has(id))) });
}

/** "t{page}:{indices}", "i{page}:{index}" or "l{page}:{link id}". */
export function selectionKey(s: EditSelection): string {
  if (s.kind === 'text') return `t${s.page}:${s.line.indices.join(',')}`;
  if (s.kind === 'image') return `i${s.page}:${s.image.index}`;
  return `l${s.page}:${s.link.id}`;
}

/** The selection when it still belongs to the current bytes. */
export function liveSelection(state: TabEditState, base: Uint8Array | undefined): EditSelection | null {
  return state.selection && state.selection.bytes === base ? state.selection : null;
}
