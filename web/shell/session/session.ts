/**
 * Document sessions: the working state of each open document and the only way documents change.
 * Every edit is one of two commits (`commitBytes` for byte transforms, `commitAnnots` for
 * annotation records); each is one undo step and replaces the displayed document.
 */
import { useSessionStore, readSession, writeSession, patchSession } from './store';
import { documents, storage, workspace, logFailure, rethrowUnwired } from './ports';

// A slot change that marks the document unsaved is kept in its draft like any other change.
onSlotMarkedDirty((fileId) => storage().scheduleDraft(fileId));
import { annotationIo } from './annotationIo';
import { HISTORY_LIMIT, isAbort, isEncryptedError, nextSelection, pushLimited, remapAnnots } from './history';
import { finishBytes, onSlotMarkedDirty, restoreSlots, sameWrittenState } from './slots';
import type { AnnotRecord, DraftRecord, PageMap, SaveResult, Session, Snapshot } from './types';

/** The document's bytes are gone: neither a draft nor stored bytes exist for the file id. */
export class MissingFileError extends Error {
  readonly fileId: string;
  constructor(fileId: string) {
    super('This file is no longer available');
    this.name = 'MissingFileError';
    this.fileId = fileId;
  }
}

function freshSession(
  fileId: string,
  base: Uint8Array,
  annots: readonly AnnotRecord[],
  imported: boolean,
  dirty: boolean,
  slots: Record<string, unknown> = {},
): Session {
  return {
    fileId,
    base,
    annots,
    imported,
    importing: false,
    dirty,
    past: [],
    future: [],
    selectedId: null,
    hideComments: false,
    slots,
  };
}

const creating = new Map<string, Promise<Session>>();

/**
 * The file read again through its handle when its stored bytes are gone (the window closed or
 * reloaded before they were written, or storage lost them); they are stored again. Null without a
 * handle, or when the file cannot be read through it (removed, or no permission after a restart).
 */
async function readThroughHandle(fileId: string): Promise<Uint8Array | null> {
  try {
    const handle = await storage().getHandle(fileId);
    if (!handle?.getFile) return null;
    const file = await handle.getFile();
    const bytes = new Uint8Array(await file.arrayBuffer());
    storage().putFileBytes(fileId, file.name, file).catch(() => undefined);
    return bytes;
  } catch (err) {
    rethrowUnwired(err);
    return null;
  }
}

async function createSession(fileId: string): Promise<Session> {
  let draft: DraftRecord | null = null;
  try {
    draft = await storage().readDraft(fileId);
  } catch (err) {
    // an unreadable draft counts as none; a missing wire is no storage failure
    rethrowUnwired(err);
  }
  let session: Session;
  if (draft) {
    session = freshSession(fileId, draft.base, draft.annots ?? [], !!draft.imported, true, restoreSlots(draft.slots));
  } else {
    let bytes: Uint8Array | null = null;
    try {
      bytes = await storage().getFileBytes(fileId);
    } catch (err) {
      // unreadable stored bytes count as missing
      rethrowUnwired(err);
    }
    if (!bytes) bytes = await readThroughHandle(fileId);
    if (!bytes) throw new MissingFileError(fileId);
    session = freshSession(fileId, bytes, [], false, false);
  }
  // Another path may have created it while storage was read; the first one stays.
  const existing = readSession(fileId);
  if (existing) return existing;
  writeSession(fileId, session);
  return session;
}

/** The file's session, created from its draft or its stored bytes on first need. */
export function ensureSession(fileId: string): Promise<Session> {
  const existing = readSession(fileId);
  if (existing) return Promise.resolve(existing);
  let pending = creating.get(fileId);
  if (!pending) {
    pending = createSession(fileId).finally(() => creating.delete(fileId));
    creating.set(fileId, pending);
  }
  return pending;
}

export function getSession(fileId: string): Session | undefined {
  return readSession(fileId);
}

/** Reactive form of `getSession` for the interface. */
export function useSession(fileId: string | null | undefined): Session | undefined {
  return useSessionStore((s) => (fileId ? s.sessions[fileId] : undefined));
}

export function isDirty(fileId: string): boolean {
  return readSession(fileId)?.dirty ?? false;
}

async function showDocument(fileId: string, bytes: Uint8Array): Promise<void> {
  try {
    await documents().replaceDocument(fileId, bytes);
  } catch (err) {
    // The session already holds the new bytes; only the display failed.
    workspace().showToast(err instanceof Error ? err.message : String(err));
  }
}

// ---------------------------------------------------------------- annotation changes

/**
 * Applies `change` to the annotation list as one undo step. `selection` (when given) becomes the
 * selected annotation; otherwise the current one stays while it still exists.
 */
export function commitAnnots(
  fileId: string,
  change: (annots: readonly AnnotRecord[]) => readonly AnnotRecord[],
  selection?: string | null,
): void {
  const s = readSession(fileId);
  if (!s) return;
  const annots = change(s.annots);
  if (annots === s.annots) return;
  writeSession(fileId, {
    ...s,
    annots,
    selectedId: nextSelection(annots, s.selectedId, selection),
    past: pushLimited(s.past, { base: s.base, annots: s.annots }, { current: s.base }),
    future: [],
    dirty: true,
  });
  storage().scheduleDraft(fileId);
}

/** Replaces one annotation by `change`'s result and renews its `modified` time. */
export function updateAnnot(fileId: string, id: string, change: (a: AnnotRecord) => AnnotRecord): void {
  commitAnnots(fileId, (list) => {
    const i = list.findIndex((a) => a.id === id);
    if (i < 0) return list;
    const next = list.slice();
    next[i] = { ...change(list[i]), modified: Date.now() };
    return next;
  });
}

/** Removes the annotations with these ids and clears the selection; nothing when none exists. */
export function deleteAnnots(fileId: string, ids: readonly string[]): void {
  const drop = new Set(ids);
  commitAnnots(
    fileId,
    (list) => (list.some((a) => drop.has(a.id)) ? list.filter((a) => !drop.has(a.id)) : list),
    null,
  );
}

export function selectAnnot(fileId: string, id: string | null): void {
  const s = readSession(fileId);
  if (!s || s.selectedId === id) return;
  writeSession(fileId, { ...s, selectedId: id });
}

export function setHideComments(fileId: string, hide: boolean): void {
  patchSession(fileId, () => ({ hideComments: hide, selectedId: null }));
}

// ---------------------------------------------------------------- byte changes

const queues = new Map<string, Promise<unknown>>();

function errorText(err: unknown): string {
  if (err instanceof Error && err.message) return err.message;
  return String(err);
}

async function applyTransform(
  fileId: string,
  transform: (base: Uint8Array) => Promise<Uint8Array> | Uint8Array,
  pageMap: PageMap | undefined,
  keepAnnot: ((annot: AnnotRecord) => boolean) | undefined,
): Promise<boolean> {
  let next: Uint8Array;
  try {
    const s = await ensureSession(fileId);
    const result = await transform(s.base);
    if (!(result instanceof Uint8Array)) throw new TypeError('The change produced no document.');
    next = result;
  } catch (err) {
    // A cancelled change is not a failure to report.
    if (isAbort(err)) return false;
    if (isEncryptedError(err)) workspace().showToast(workspace().t('security.encryptedEdit'));
    else if (err instanceof MissingFileError) workspace().showToast(workspace().t('doc.missing'));
    else workspace().showToast(errorText(err));
    return false;
  }
  // The session may have been discarded while the transform ran: the change goes with it.
  const current = readSession(fileId);
  if (!current) return false;
  writeSession(fileId, {
    ...current,
    base: next,
    annots: keepAnnot ? remapAnnots(current.annots, pageMap).filter(keepAnnot) : remapAnnots(current.annots, pageMap),
    past: pushLimited(current.past, { base: current.base, annots: current.annots }, { current: next }),
    future: [],
    dirty: true,
    selectedId: null,
  });
  storage().scheduleDraft(fileId);
  await showDocument(fileId, next);
  return true;
}

/**
 * Replaces the document's bytes by `transform`'s result as one undo step. Changes to one file run
 * strictly one after another, so two transforms never start from the same bytes. With a page map,
 * annotations move with their pages and those of removed pages are dropped; with `keepAnnot`, the
 * annotations it refuses go in the same step (a change that removed what they stand on).
 */
export function commitBytes(
  fileId: string,
  transform: (base: Uint8Array) => Promise<Uint8Array> | Uint8Array,
  pageMap?: PageMap,
  keepAnnot?: (annot: AnnotRecord) => boolean,
): Promise<boolean> {
  const previous = queues.get(fileId) ?? Promise.resolve();
  const run = previous.then(() => applyTransform(fileId, transform, pageMap, keepAnnot));
  queues.set(fileId, run);
  void run.then(() => {
    if (queues.get(fileId) === run) queues.delete(fileId);
  });
  return run;
}

// ---------------------------------------------------------------- undo and redo

async function step(fileId: string, from: 'past' | 'future'): Promise<void> {
  const s = readSession(fileId);
  if (!s) return;
  const list = s[from];
  const snap = list[list.length - 1];
  if (!snap) return;
  const current: Snapshot = { base: s.base, annots: s.annots };
  const to = from === 'past' ? 'future' : 'past';
  writeSession(fileId, {
    ...s,
    [from]: list.slice(0, -1),
    [to]: [...s[to], current],
    base: snap.base,
    annots: snap.annots,
    // Undo never clears the flag, even when it returns to the saved state.
    dirty: true,
    selectedId: null,
  });
  storage().scheduleDraft(fileId);
  if (snap.base !== s.base) await showDocument(fileId, snap.base);
}

export function undo(fileId: string): Promise<void> {
  return step(fileId, 'past');
}

export function redo(fileId: string): Promise<void> {
  return step(fileId, 'future');
}

/** Reactive history state for the title-bar buttons. */
export function useHistory(fileId: string | null | undefined): { canUndo: boolean; canRedo: boolean; dirty: boolean } {
  const canUndo = useSessionStore((st) => (fileId ? (st.sessions[fileId]?.past.length ?? 0) > 0 : false));
  const canRedo = useSessionStore((st) => (fileId ? (st.sessions[fileId]?.future.length ?? 0) > 0 : false));
  const dirty = useSessionStore((st) => (fileId ? (st.sessions[fileId]?.dirty ?? false) : false));
  return { canUndo, canRedo, dirty };
}

// ---------------------------------------------------------------- import of the document's own annotations

const importing = new Map<string, Promise<void>>();

async function runImport(fileId: string): Promise<void> {
  const s = await ensureSession(fileId);
  if (s.imported || s.importing || !documents().isDocumentOpen(fileId)) return;
  const io = annotationIo();
  if (!io) return;
  patchSession(fileId, () => ({ importing: true }));
  try {
    const found = await io.importAnnots(fileId, s.base);
    const now = readSession(fileId);
    if (!now) return;
    if (found && found.records.length > 0) {
      writeSession(fileId, {
        ...now,
        base: found.base,
        annots: [...now.annots, ...found.records],
        imported: true,
        importing: false,
      });
      storage().scheduleDraft(fileId);
      await showDocument(fileId, found.base);
    } else {
      writeSession(fileId, { ...now, imported: true, importing: false });
    }
  } catch (err) {
    logFailure(`annotation import of ${fileId} failed`, err);
    patchSession(fileId, () => ({ imported: true, importing: false }));
  }
}

/** Converts the document's own annotations into records once; concurrent callers share one run. */
export function ensureImported(fileId: string): Promise<void> {
  let pending = importing.get(fileId);
  if (!pending) {
    pending = runImport(fileId)
      .catch((err) => logFailure(`annotation import of ${fileId} failed`, err))
      .finally(() => importing.delete(fileId));
    importing.set(fileId, pending);
  }
  return pending;
}

/**
 * The file could not be read as stored and is shown as the engine repaired it: the session works
 * on the repaired copy and is unsaved, so saving writes it; the stored original stays as it is
 * until then. Not an undo step (there is nothing to go back to). The copy is of the shown bytes,
 * the base, so pending annotation records stay beside it as they were.
 */
export function adoptRepairedBytes(fileId: string, bytes: Uint8Array): void {
  const s = readSession(fileId);
  if (!s) return;
  writeSession(fileId, { ...s, base: bytes, dirty: true });
  storage().scheduleDraft(fileId);
}

// ---------------------------------------------------------------- bytes for processing and saving

async function working(s: Session): Promise<Uint8Array> {
  if (s.annots.length === 0) return s.base;
  const io = annotationIo();
  if (!io) throw new Error('Annotations cannot be written into the document.');
  return io.writeAnnots(s.base, s.annots);
}

/**
 * The bytes the document view shows: the base alone. The session's annotation records are drawn
 * by the page overlay, so a view of bytes with them written in would show and list each twice.
 */
export async function shownBytes(fileId: string): Promise<Uint8Array> {
  return (await ensureSession(fileId)).base;
}

/** The base bytes with the pending annotations written in. */
export async function workingBytes(fileId: string): Promise<Uint8Array> {
  return working(await ensureSession(fileId));
}

async function final(s: Session): Promise<Uint8Array> {
  return finishBytes(s, await working(s));
}

/** The working bytes with what the modes keep pending applied (a password): what is saved or exported. */
export async function finalBytes(fileId: string): Promise<Uint8Array> {
  return final(await ensureSession(fileId));
}

/**
 * A copy made from the document (a compressed copy) with what the modes keep pending applied, as
 * the document itself would be saved: a password set but not saved yet protects the copy too.
 */
export async function finishCopy(fileId: string, bytes: Uint8Array): Promise<Uint8Array> {
  return finishBytes(await ensureSession(fileId), bytes);
}

/** Makes `bytes` the stored and current bytes of the document with a clean history (after signing). */
export async function replaceWithFinal(fileId: string, bytes: Uint8Array): Promise<void> {
  await storage().storeBytes(fileId, bytes);
  writeSession(fileId, freshSession(fileId, bytes, [], true, false));
  storage().discardDraft(fileId);
  workspace().setTabsFileSize(fileId, bytes.length);
  await showDocument(fileId, bytes);
}

/**
 * Saves the final bytes into the library and, when the document came with a file handle, back to
 * its file. A refused permission or failed write still leaves the library copy ("library"). On
 * failure nothing is written and `onFailure` learns why.
 */
export async function saveSession(fileId: string, onFailure?: (error: unknown) => void): Promise<SaveResult> {
  try {
    const s = await ensureSession(fileId);
    const bytes = await final(s);
    await storage().storeBytes(fileId, bytes);
    let result: SaveResult = 'library';
    let handle = null;
    try {
      handle = await storage().getHandle(fileId);
    } catch {
      handle = null;
    }
    if (handle && (await storage().writeThroughHandle(handle, bytes).catch(() => false))) result = 'disk';
    const now = readSession(fileId);
    // A change committed while the bytes were written is not in them: it stays unsaved.
    const unchanged = now !== undefined && now.base === s.base && now.annots === s.annots && sameWrittenState(now, s);
    if (unchanged) {
      writeSession(fileId, { ...now, dirty: false });
      storage().discardDraft(fileId);
    }
    workspace().setTabsFileSize(fileId, bytes.length);
    workspace().updateRecent(fileId, { size: bytes.length, thumb: undefined });
    return result;
  } catch (err) {
    logFailure(`saving ${fileId} failed`, err);
    onFailure?.(err);
    return false;
  }
}

/** Drops the session and its draft: the document reverts to its last stored bytes. */
export function discardSession(fileId: string): void {
  storage().discardDraft(fileId);
  writeSession(fileId, null);
}

/**
 * Drops the sessions of every file not in `keep` (the files still shown in tabs) and releases their
 * displayed documents, so a file opened again later starts from its draft or stored bytes. A file a
 * tab shows at this moment is always kept, whatever `keep` says: dropping it would send its tab back
 * to "Opening document…" and lose changes not yet in a draft.
 */
export function releaseSessions(keep: ReadonlySet<string> | Iterable<string>): void {
  const set = new Set([...keep, ...workspace().shownFiles()]);
  documents().releaseViews(set);
  const sessions = useSessionStore.getState().sessions;
  const drop = Object.keys(sessions).filter((id) => !set.has(id));
  if (drop.length === 0) return;
  useSessionStore.setState((st) => {
    const next = { ...st.sessions };
    for (const id of drop) delete next[id];
    return { sessions: next };
  });
}

export { HISTORY_LIMIT };
