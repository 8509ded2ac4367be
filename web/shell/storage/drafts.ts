/**
 * Drafts of unsaved documents: written 1200 ms after the last change of a document, if it is
 * still dirty then, and read back when the document's session is created.
 */
import { idbDelete, idbGet, idbPut } from './idb';

export const DRAFT_DELAY_MS = 1200;

/** What a draft is made of, read from the document's session when the timer fires. */
export interface DraftSource<A = unknown> {
  dirty: boolean;
  base: Uint8Array;
  annots: A[];
  imported: boolean;
  /** The drafted state of modes' session slots, by slot key (plain data). */
  slots?: Record<string, unknown>;
}

export interface Draft<A = unknown> {
  bytes: Uint8Array;
  annots: A[];
  imported: boolean;
  slots: Record<string, unknown>;
  savedAt: number;
}

const timers = new Map<string, { timer: ReturnType<typeof setTimeout>; fire: () => Promise<void> }>();

async function writeDraft<A>(fileId: string, read: () => DraftSource<A> | null | undefined): Promise<void> {
  const source = read();
  if (!source || !source.dirty) return;
  const record = {
    base: new Blob([source.base as Uint8Array<ArrayBuffer>], { type: 'application/pdf' }),
    annots: source.annots,
    imported: source.imported,
    slots: source.slots ?? {},
    savedAt: Date.now(),
  };
  try {
    await idbPut('drafts', fileId, record);
  } catch {
    // the session itself still holds the changes
  }
}

/**
 * (Re)starts the file's draft timer. `read` gives the session's state when the timer fires, or
 * nothing when the session is gone.
 */
export function scheduleDraft<A>(fileId: string, read: () => DraftSource<A> | null | undefined): void {
  const pending = timers.get(fileId);
  if (pending) clearTimeout(pending.timer);
  const fire = () => {
    timers.delete(fileId);
    return writeDraft(fileId, read);
  };
  timers.set(fileId, { timer: setTimeout(() => void fire(), DRAFT_DELAY_MS), fire });
}

/** Cancels the pending timer and deletes the stored draft (failures ignored). */
export async function discardDraft(fileId: string): Promise<void> {
  const pending = timers.get(fileId);
  if (pending) {
    clearTimeout(pending.timer);
    timers.delete(fileId);
  }
  try {
    await idbDelete('drafts', fileId);
  } catch {
    // ignored
  }
}

/** The stored draft with its bytes, or null when there is none or it cannot be read. */
export async function readDraft<A = unknown>(fileId: string): Promise<Draft<A> | null> {
  try {
    const record = await idbGet('drafts', fileId);
    if (!record?.base) return null;
    return {
      bytes: new Uint8Array(await record.base.arrayBuffer()),
      annots: Array.isArray(record.annots) ? (record.annots as A[]) : [],
      imported: Boolean(record.imported),
      slots: record.slots && typeof record.slots === 'object' ? record.slots : {},
      savedAt: record.savedAt,
    };
  } catch {
    return null;
  }
}

/** Writes every pending draft now (the window is going away). */
export function flushDrafts(): Promise<void> {
  const pending = [...timers.values()];
  for (const p of pending) clearTimeout(p.timer);
  return Promise.all(pending.map((p) => p.fire())).then(() => undefined);
}

/** Writes pending drafts when the page is hidden or unloaded; returns the uninstaller. */
export function installDraftFlush(target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window): () => void {
  const onHide = () => void flushDrafts();
  target.addEventListener('pagehide', onHide);
  return () => target.removeEventListener('pagehide', onHide);
}
