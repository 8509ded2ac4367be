/**
 * Clean-up of unreferenced data: stored bytes, drafts and handles live while a tab or a
 * recent-files entry refers to their file id. 2000 ms after the set of referenced ids last
 * changed, everything else is deleted.
 */
import type { AppStore } from '../state/store';
import type { AppState } from '../state/types';
import { pruneByteCache } from './bytes';
import { idbAllKeys, idbDelete, type StoreName } from './idb';

export const CLEANUP_DELAY_MS = 2000;

const CLEANED_STORES: readonly StoreName[] = ['files', 'drafts', 'handles'];

type References = Pick<AppState, 'tabs' | 'recents'>;

/** Sorted tab file ids joined by "|", "#", then the recent ids joined by "|". */
export function referenceSignature(state: References): string {
  const tabIds = state.tabs.flatMap((t) => (t.fileId === null ? [] : [t.fileId])).sort();
  return `${tabIds.join('|')}#${state.recents.map((r) => r.id).join('|')}`;
}

export function referencedIds(state: References): Set<string> {
  const ids = new Set<string>();
  for (const t of state.tabs) if (t.fileId !== null) ids.add(t.fileId);
  for (const r of state.recents) ids.add(r.id);
  return ids;
}

/**
 * Deletes cached and stored data of every file id not referenced; a storage failure stops it
 * silently. Given a getter, references are read afresh before each deletion, so a document opened
 * while the clean-up runs keeps its bytes.
 */
export async function runCleanup(source: References | (() => References)): Promise<void> {
  const current = typeof source === 'function' ? source : () => source;
  pruneByteCache(referencedIds(current()));
  try {
    for (const store of CLEANED_STORES) {
      const keys = await idbAllKeys(store);
      for (const key of keys) {
        if (typeof key === 'string' && referencedIds(current()).has(key)) continue;
        await idbDelete(store, key);
      }
    }
  } catch {
    // IndexedDB unavailable or failing: nothing more to do
  }
}

/**
 * Watches the store's tabs and recent files. On every change of the reference signature
 * `onChange` gets the file ids still shown in tabs (the workspace releases views and sessions of
 * the others) and the clean-up is (re)scheduled. Returns the uninstaller.
 */
export function installCleanup(store: AppStore, onChange?: (tabFileIds: Set<string>) => void): () => void {
  let signature = referenceSignature(store.getState());
  let timer: ReturnType<typeof setTimeout> | undefined;
  const unsubscribe = store.subscribe((state) => {
    const next = referenceSignature(state);
    if (next === signature) return;
    signature = next;
    if (onChange) {
      const shown = new Set<string>();
      for (const t of state.tabs) if (t.fileId !== null) shown.add(t.fileId);
      onChange(shown);
    }
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      void runCleanup(() => store.getState());
    }, CLEANUP_DELAY_MS);
  });
  return () => {
    unsubscribe();
    if (timer !== undefined) clearTimeout(timer);
  };
}
