/**
 * The document registry: one `DocumentView` per file id, and whether the file is loading, ready,
 * waiting for a password or failed. Commits re-key it through `replaceDocument`; the replaced view
 * is destroyed 1000 ms later so renders already under way on it can finish.
 */
import { useLayoutEffect } from 'react';
import { create } from 'zustand';
import { workingBytes } from '../../shell/session/session';
import { useAppStore } from '../../shell/state/store';
import { updateTab } from '../../shell/workspace/tabActions';
import type { DocumentView } from './DocumentView';
import { openPdf } from './pdfEngine';
import { setupPdfEngine } from './setup';

export type ErrorReason = 'missing' | 'invalid' | 'unknown';

export type RegistryEntry =
  | { state: 'loading' }
  | { state: 'ready'; doc: DocumentView; version: number }
  | { state: 'password'; incorrect: boolean }
  | { state: 'error'; reason: ErrorReason; message?: string };

/** Delay before a view replaced by a newer one is destroyed. */
export const REPLACED_VIEW_DELAY_MS = 1000;
/** Width and pixel ratio of the first-page preview kept with a recent-files entry. */
export const PREVIEW_WIDTH = 120;

const LOADING: RegistryEntry = Object.freeze({ state: 'loading' });

interface RegistryState {
  entries: Record<string, RegistryEntry>;
}

export const useRegistryStore = create<RegistryState>(() => ({ entries: {} }));

/** Passwords that opened a file, per file id, for the life of the program (memory only). */
const passwords = new Map<string, string>();
/** Raised on every open, replace and release of a file id; a result of an older round is dropped. */
const rounds = new Map<string, number>();

/** Where the registry reads a file's current bytes; null when they are gone. */
export type BytesSource = (fileId: string) => Promise<Uint8Array | null>;

const sessionBytes: BytesSource = async (fileId) => {
  try {
    return await workingBytes(fileId);
  } catch (err) {
    if ((err as { name?: string } | null)?.name === 'MissingFileError') return null;
    throw err;
  }
};

let bytesSource: BytesSource = sessionBytes;

/** Replaces where bytes come from (end-to-end hooks open bytes without a stored session). */
export function setBytesSource(source: BytesSource | null): void {
  bytesSource = source ?? sessionBytes;
}

type OpenListener = (fileId: string, doc: DocumentView) => void;
const openListeners = new Set<OpenListener>();

/**
 * Called the moment a file's document has opened, before it is reported ready (the page view
 * starts drawing the page it will show first); returns the unsubscribe function.
 */
export function onDocumentOpened(listener: OpenListener): () => void {
  openListeners.add(listener);
  return () => openListeners.delete(listener);
}

function entryOf(fileId: string): RegistryEntry | undefined {
  return useRegistryStore.getState().entries[fileId];
}

function setEntry(fileId: string, entry: RegistryEntry): void {
  useRegistryStore.setState((s) => ({ entries: { ...s.entries, [fileId]: entry } }));
}

function nextRound(fileId: string): number {
  const round = (rounds.get(fileId) ?? 0) + 1;
  rounds.set(fileId, round);
  return round;
}

function isCurrent(fileId: string, round: number): boolean {
  return rounds.get(fileId) === round && entryOf(fileId) !== undefined;
}

function errorName(err: unknown): string | undefined {
  return (err as { name?: string } | null)?.name;
}

/** Every tab showing the file gets its page count, and its page is kept inside the document. */
function updateTabsFor(fileId: string, pageCount: number): void {
  const store = useAppStore.getState();
  if (!store.tabs.some((t) => t.fileId === fileId)) return;
  useAppStore.setState((s) => {
    let next = s;
    for (const tab of s.tabs) {
      if (tab.fileId !== fileId) continue;
      const page = Math.min(Math.max(1, tab.page), Math.max(1, pageCount));
      if (tab.pageCount !== pageCount || tab.page !== page) next = updateTab(next, tab.id, { pageCount, page });
    }
    return next;
  });
}

/** Makes the recent-files preview (page 1) when the entry has none yet; failures are ignored. */
async function storePreview(fileId: string, doc: DocumentView): Promise<void> {
  const recent = useAppStore.getState().recents.find((r) => r.id === fileId);
  if (!recent || recent.thumb || doc.numPages === 0) return;
  try {
    const thumb = await doc.thumbnail(1, PREVIEW_WIDTH);
    useAppStore.getState().updateRecent(fileId, { thumb, pageCount: doc.numPages });
  } catch {
    // a file without a preview still opens
  }
}

async function openFile(fileId: string, password?: string): Promise<void> {
  const round = nextRound(fileId);
  setEntry(fileId, LOADING);
  let doc: DocumentView;
  try {
    const bytes = await bytesSource(fileId);
    if (!isCurrent(fileId, round)) return;
    if (!bytes) {
      setEntry(fileId, { state: 'error', reason: 'missing' });
      return;
    }
    const use = password ?? passwords.get(fileId);
    setupPdfEngine();
    doc = await openPdf(bytes, use);
    if (isCurrent(fileId, round)) {
      for (const listener of openListeners) {
        try {
          listener(fileId, doc);
        } catch {
          // a listener's failure does not stop the opening
        }
      }
    }
    // The page view lays pages out from page 1's size: ready comes with it, so the view's first
    // render can already place and draw the first page.
    if (doc.numPages > 0) await doc.pageSize(1).catch(() => undefined);
    if (use !== undefined) passwords.set(fileId, use);
  } catch (err) {
    if (!isCurrent(fileId, round)) return;
    const name = errorName(err);
    if (name === 'PasswordRequiredError') {
      setEntry(fileId, { state: 'password', incorrect: !!(err as { incorrect?: boolean }).incorrect });
    } else if (name === 'InvalidPdfError') {
      setEntry(fileId, { state: 'error', reason: 'invalid' });
      useAppStore.getState().removeRecent(fileId);
    } else if (name === 'MissingFileError') {
      setEntry(fileId, { state: 'error', reason: 'missing' });
    } else {
      setEntry(fileId, { state: 'error', reason: 'unknown', message: err instanceof Error ? err.message : String(err) });
    }
    return;
  }
  if (!isCurrent(fileId, round)) {
    doc.destroy();
    return;
  }
  setEntry(fileId, { state: 'ready', doc, version: 0 });
  updateTabsFor(fileId, doc.numPages);
  void storePreview(fileId, doc);
}

/** Subscribes a component to the file's entry and starts opening when there is none. */
export function useDocument(fileId: string | null | undefined): RegistryEntry {
  const entry = useRegistryStore((s) => (fileId ? s.entries[fileId] : undefined));
  // Before the first paint: opening starts in the same frame the document is first shown.
  useLayoutEffect(() => {
    if (fileId && !entryOf(fileId)) void openFile(fileId);
  }, [fileId, entry]);
  return entry ?? LOADING;
}

/** Opens the file's entry if nobody has yet (the non-React form of `useDocument`). */
export function ensureDocument(fileId: string): RegistryEntry {
  const entry = entryOf(fileId);
  if (entry) return entry;
  void openFile(fileId);
  return LOADING;
}

export function documentEntry(fileId: string): RegistryEntry {
  return entryOf(fileId) ?? LOADING;
}

/** The view when the file is ready, otherwise undefined. */
export function getDocument(fileId: string): DocumentView | undefined {
  const entry = entryOf(fileId);
  return entry?.state === 'ready' ? entry.doc : undefined;
}

export function isDocumentOpen(fileId: string): boolean {
  return entryOf(fileId)?.state === 'ready';
}

/** Reopens with a password; it is remembered once it opens the file. */
export function unlockDocument(fileId: string, password: string): Promise<void> {
  return openFile(fileId, password);
}

/** Reopens with the remembered password. */
export function retryDocument(fileId: string): Promise<void> {
  return openFile(fileId);
}

/**
 * Opens a new view on new bytes and swaps it in, raising the version when the old one was ready.
 * A file nobody shows has no entry and nothing to replace: its next subscriber opens the current
 * bytes. Resolves false (after showing the message) when the new bytes cannot be opened; the entry
 * then keeps its previous state.
 */
export async function replaceDocument(fileId: string, bytes: Uint8Array): Promise<boolean> {
  if (!entryOf(fileId)) return true;
  const round = nextRound(fileId);
  let doc: DocumentView;
  try {
    setupPdfEngine();
    doc = await openPdf(bytes, passwords.get(fileId));
  } catch (err) {
    if (isCurrent(fileId, round)) {
      useAppStore.getState().showToast(err instanceof Error ? err.message : String(err));
    }
    return false;
  }
  if (!isCurrent(fileId, round)) {
    doc.destroy();
    return false;
  }
  const previous = entryOf(fileId);
  setEntry(fileId, { state: 'ready', doc, version: previous?.state === 'ready' ? previous.version + 1 : 0 });
  if (previous?.state === 'ready' && previous.doc !== doc) {
    const old = previous.doc;
    setTimeout(() => old.destroy(), REPLACED_VIEW_DELAY_MS);
  }
  updateTabsFor(fileId, doc.numPages);
  return true;
}

/** Raises the version of a ready entry so its pages redraw (after a layer's visibility changes). */
export function touchDocument(fileId: string): void {
  const entry = entryOf(fileId);
  if (entry?.state === 'ready') setEntry(fileId, { ...entry, version: entry.version + 1 });
}

/** Destroys and drops every entry whose file id is not in `keep`. */
export function releaseDocuments(keep: ReadonlySet<string> | Iterable<string>): void {
  const kept = keep instanceof Set ? keep : new Set(keep);
  const entries = useRegistryStore.getState().entries;
  const next: Record<string, RegistryEntry> = {};
  let changed = false;
  for (const [fileId, entry] of Object.entries(entries)) {
    if (kept.has(fileId)) {
      next[fileId] = entry;
      continue;
    }
    changed = true;
    rounds.set(fileId, (rounds.get(fileId) ?? 0) + 1);
    if (entry.state === 'ready') entry.doc.destroy();
  }
  if (changed) useRegistryStore.setState({ entries: next });
}
