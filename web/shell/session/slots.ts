/**
 * Per-document state of modes, kept in the document's session under a slot the mode registers
 * (pending protection, redaction marks, form edits …). The session names no mode: it creates a
 * slot's state on first use, keeps it while the session lives (a closed or discarded document
 * drops it with the session), writes what a slot allows into the draft and restores it from there,
 * and applies the slots that change what is written (a pending password) to the final bytes.
 */
import { useSessionStore, readSession, writeSession } from './store';
import type { Session } from './types';

export interface SessionSlot<T> {
  /** Unique among slots: the mode's id, or mode and purpose ("protect.security"). */
  key: string;
  /** The state of a document that has none yet. */
  initial: () => T;
  /** A change marks the document unsaved (and so schedules its draft). */
  marksDirty?: boolean;
  /**
   * Applied to the working bytes when the document is written (save, copies, exports), after the
   * slots registered before it; the state is never the initial one when called.
   */
  finish?: (bytes: Uint8Array, state: T) => Promise<Uint8Array>;
  /**
   * Kept in the draft as plain data, and read back from it. Leave out state that must not be
   * stored unencrypted (a pending password); a slot without it starts afresh after a restart.
   */
  draft?: { save: (state: T) => unknown; restore: (saved: unknown) => T };
}

export interface SlotHandle<T> {
  /** The document's state in this slot; the initial state when it has none (or no session). */
  get(fileId: string): T;
  /** Reactive form of `get` for the interface. */
  use(fileId: string | null | undefined): T;
  /** Replaces the state by `change`'s result; false when the file has no session. */
  set(fileId: string, change: (state: T) => T): boolean;
}

interface Registered {
  slot: SessionSlot<unknown>;
  /** One initial state per slot, so unchanged documents share it and selectors stay stable. */
  empty: unknown;
}

const registry = new Map<string, Registered>();
/** Told when a slot that marks the document unsaved changed (the session schedules the draft). */
let onDirtyChange: (fileId: string) => void = () => undefined;

export function onSlotMarkedDirty(listener: (fileId: string) => void): void {
  onDirtyChange = listener;
}

function stateOf<T>(session: Session | undefined, key: string): T {
  const entry = registry.get(key);
  if (!entry) throw new Error(`No session slot "${key}" is registered.`);
  if (session && key in session.slots) return session.slots[key] as T;
  return entry.empty as T;
}

/** Registers a slot (once per key; a second registration with the key keeps the first). */
export function registerSessionSlot<T>(slot: SessionSlot<T>): SlotHandle<T> {
  if (!registry.has(slot.key)) registry.set(slot.key, { slot: slot as SessionSlot<unknown>, empty: slot.initial() });
  const key = slot.key;
  return {
    get: (fileId) => stateOf<T>(readSession(fileId), key),
    use: (fileId) => useSessionStore((st) => stateOf<T>(fileId ? st.sessions[fileId] : undefined, key)),
    set(fileId, change) {
      const s = readSession(fileId);
      if (!s) return false;
      const before = stateOf<T>(s, key);
      const after = change(before);
      if (after === before) return true;
      const marksDirty = registry.get(key)?.slot.marksDirty ?? false;
      writeSession(fileId, { ...s, slots: { ...s.slots, [key]: after }, dirty: s.dirty || marksDirty });
      if (marksDirty) onDirtyChange(fileId);
      return true;
    },
  };
}

/** The final bytes: the working bytes passed through every slot with a `finish`, in registration order. */
export async function finishBytes(session: Session, working: Uint8Array): Promise<Uint8Array> {
  let bytes = working;
  for (const [key, { slot, empty }] of registry) {
    if (!slot.finish || !(key in session.slots) || session.slots[key] === empty) continue;
    bytes = await slot.finish(bytes, session.slots[key]);
  }
  return bytes;
}

/**
 * Whether two states of a session write the same document: every slot that marks it unsaved or
 * changes the written bytes holds the same state (redaction marks, say, do neither).
 */
export function sameWrittenState(a: Session, b: Session): boolean {
  if (a.slots === b.slots) return true;
  for (const [key, { slot }] of registry) if ((slot.marksDirty || slot.finish) && a.slots[key] !== b.slots[key]) return false;
  return true;
}

/** The slots' states as they go into the draft (only slots that keep theirs, and only set ones). */
export function draftSlots(session: Session): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, { slot }] of registry) if (slot.draft && key in session.slots) out[key] = slot.draft.save(session.slots[key]);
  return out;
}

/** The slots' states read back from a draft; entries of slots not registered (or unreadable) are left out. */
export function restoreSlots(saved: Record<string, unknown> | undefined): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(saved ?? {})) {
    const slot = registry.get(key)?.slot;
    if (!slot?.draft) continue;
    try {
      out[key] = slot.draft.restore(value);
    } catch {
      // a drafted state this version cannot read starts afresh
    }
  }
  return out;
}
