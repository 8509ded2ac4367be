/**
 * The document registry: one `DocumentView` per file id, and whether the file is loading, ready,
 * waiting for a password or failed. Commits re-key it through `replaceDocument`; the replaced view
 * is destroyed 1000 ms later so renders already under way on it can finish. What it needs of the
 * window (a file's bytes, the tabs and recent files) comes through ports the shell connects.
 */
import { create } from 'zustand';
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

export const LOADING: RegistryEntry = Object.freeze({ state: 'loading' });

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

/** What the registry asks of the window; `connectDocumentRegistry` sets it. */
export interface RegistryPorts {
  /** The file's bytes to show (its document session's base; the overlay draws its records). */
  readBytes: BytesSource;
  /** The file's document opened, or was replaced, with this many pages: tabs showing it follow. */
  pageCountKnown(fileId: string, pageCount: number): void;
  /** The file turned out not to be a PDF: it leaves the recent files. */
  invalidFile(fileId: string): void;
  /** New bytes of a shown file could not be opened: the message is shown to the user. */
  showError(message: string): void;
  /** Whether the file's recent-files entry still lacks its first-page preview. */
  wantsPreview(fileId: string): boolean;
  storePreview(fileId: string, thumb: string, pageCount: number): void;
  /**
   * Repair of files the rendering library cannot read: a rewritten copy from the engine (null when
   * it cannot make one), and `repaired` hands the shown copy to the file's session.
   */
  repair(bytes: Uint8Array, password?: string): Promise<Uint8Array | null>;
  repaired(fileId: string, bytes: Uint8Array): void;
}

const DISCONNECTED: RegistryPorts = {
  readBytes: async () => null,
  pageCountKnown: () => undefined,
  invalidFile: () => undefined,
  showError: () => undefined,
  wantsPreview: () => false,
  storePreview: () => undefined,
  repair: async () => null,
  repaired: () => undefined,
};

let ports: RegistryPorts = DISCONNECTED;
let bytesOverride: BytesSource | null = null;

export function connectDocumentRegistry(next: RegistryPorts): void {
  ports = next;
}

/** Replaces where bytes come from (end-to-end hooks open bytes without a stored session); null restores. */
export function setBytesSource(source: BytesSource | null): void {
  bytesOverride = source;
}

const readBytes: BytesSource = (fileId) => (bytesOverride ?? ports.readBytes)(fileId);

/**
 * Opens bytes for display; when the library finds them damaged, opens the engine's repaired copy
 * instead (resolves with it in `repaired`). The original error stands when there is no copy.
 */
async function openOrRepair(bytes: Uint8Array, password: string | undefined): Promise<{ doc: DocumentView; repaired: Uint8Array | null }> {
  try {
    return { doc: await openPdf(bytes, password), repaired: null };
  } catch (err) {
    if (errorName(err) !== 'InvalidPdfError') throw err;
    const copy = await ports.repair(bytes, password).catch(() => null);
    if (!copy) throw err;
    return { doc: await openPdf(copy, password), repaired: copy };
  }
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

/** Makes the recent-files preview (page 1) when the entry has none yet; failures are ignored. */
async function storePreview(fileId: string, doc: DocumentView): Promise<void> {
  if (!ports.wantsPreview(fileId) || doc.numPages === 0) return;
  try {
    ports.storePreview(fileId, await doc.thumbnail(1, PREVIEW_WIDTH), doc.numPages);
  } catch {
    // a file without a preview still opens
  }
}

async function openFile(fileId: string, password?: string): Promise<void> {
  const round = nextRound(fileId);
  setEntry(fileId, LOADING);
  let doc: DocumentView;
  let repaired: Uint8Array | null = null;
  try {
    const bytes = await readBytes(fileId);
    if (!isCurrent(fileId, round)) return;
    if (!bytes) {
      setEntry(fileId, { state: 'error', reason: 'missing' });
      return;
    }
    const use = password ?? passwords.get(fileId);
    setupPdfEngine();
    ({ doc, repaired } = await openOrRepair(bytes, use));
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
      ports.invalidFile(fileId);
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
  ports.pageCountKnown(fileId, doc.numPages);
  if (repaired) ports.repaired(fileId, repaired);
  void storePreview(fileId, doc);
}

/** Opens the file's entry if nobody has yet (what `useDocument` of the interface does on first display). */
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

/** The password that opened the file in this program, if one was needed (signature checks reopen it). */
export function documentPassword(fileId: string): string | undefined {
  return passwords.get(fileId);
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
    if (isCurrent(fileId, round)) ports.showError(err instanceof Error ? err.message : String(err));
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
  ports.pageCountKnown(fileId, doc.numPages);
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
