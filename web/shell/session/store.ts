/** The session store: one session per file id, created on demand and never persisted as such. */
import { create } from 'zustand';
import type { Session } from './types';

export interface SessionStoreState {
  sessions: Readonly<Record<string, Session>>;
}

export const useSessionStore = create<SessionStoreState>(() => ({ sessions: {} }));

export function readSession(fileId: string): Session | undefined {
  return useSessionStore.getState().sessions[fileId];
}

/** Replaces one session record (or drops it with `null`). */
export function writeSession(fileId: string, next: Session | null): void {
  useSessionStore.setState((s) => {
    const sessions = { ...s.sessions };
    if (next) sessions[fileId] = next;
    else delete sessions[fileId];
    return { sessions };
  });
}

/** Applies a change to an existing session; nothing when it has none. Returns the new record. */
export function patchSession(fileId: string, change: (s: Session) => Partial<Session>): Session | undefined {
  const current = readSession(fileId);
  if (!current) return undefined;
  const next = { ...current, ...change(current) };
  writeSession(fileId, next);
  return next;
}
