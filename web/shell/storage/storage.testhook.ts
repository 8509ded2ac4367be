/**
 * Browser test hook: drives the central store and the storage layer through the real local
 * storage and IndexedDB of the page. Loaded only for end-to-end test addresses.
 */
import { useAppStore, partializePrefs } from '../state/store';
import { completeTab, normalizeTabsAndGroups } from '../state/tabs';
import type { GroupRecord, TabRecord } from '../state/types';
import { getFileBytes, putFileBytes } from './bytes';
import { installCleanup } from './cleanup';
import { readDraft, scheduleDraft } from './drafts';
import { getHandle, putHandle, writeThroughHandle } from './handles';
import { idbAllKeys, type StoreName, type StoredFileHandle } from './idb';
import { readLocale, readToolOption, writeLocale, writeToolOption, type ToolOptions } from './local';

let cleanupInstalled = false;

export function install(target: Record<string, unknown>): void {
  target.storage = {
    prefs: () => partializePrefs(useAppStore.getState()),
    setPref: (key: 'theme' | 'accent' | 'commentAuthor', value: never) => useAppStore.getState().setPref(key, value),
    setToolStyle: (tool: string, partial: Record<string, unknown>) => useAppStore.getState().setToolStyle(tool, partial),
    addRecent: (entry: { id: string; name: string; size: number }) => useAppStore.getState().addRecent(entry),
    toggleStar: (id: string) => useAppStore.getState().toggleStar(id),
    removeRecent: (id: string) => useAppStore.getState().removeRecent(id),
    setTabs: (tabs: Partial<TabRecord>[], groups: GroupRecord[], activeId: string | null) => {
      const n = normalizeTabsAndGroups(tabs.map(completeTab), groups);
      useAppStore.setState({ ...n, activeId });
    },
    putFileBytes: (fileId: string, name: string, bytes: number[]) =>
      putFileBytes(fileId, name, new Blob([new Uint8Array(bytes)], { type: 'application/pdf' })),
    getFileBytes: async (fileId: string) => {
      const b = await getFileBytes(fileId);
      return b ? [...b] : null;
    },
    scheduleDraft: (fileId: string, bytes: number[], annots: unknown[]) =>
      scheduleDraft(fileId, () => ({ dirty: true, base: new Uint8Array(bytes), annots, imported: true })),
    readDraft: async (fileId: string) => {
      const d = await readDraft(fileId);
      return d ? { bytes: [...d.bytes], annots: d.annots, imported: d.imported } : null;
    },
    /** Stores a handle of a real file in the origin-private file system. */
    putOpfsHandle: async (fileId: string, name: string) => {
      const root = await navigator.storage.getDirectory();
      const handle = await root.getFileHandle(name, { create: true });
      await putHandle(fileId, handle as unknown as StoredFileHandle);
    },
    /** Writes through the stored handle and reads the file back. */
    writeThroughStoredHandle: async (fileId: string, bytes: number[]) => {
      const handle = await getHandle(fileId);
      if (!handle) return { ok: false, content: null };
      const ok = await writeThroughHandle(handle, new Uint8Array(bytes));
      const file = await handle.getFile!();
      return { ok, content: [...new Uint8Array(await file.arrayBuffer())] };
    },
    keys: (store: StoreName) => idbAllKeys(store),
    installCleanup: () => {
      if (!cleanupInstalled) installCleanup(useAppStore);
      cleanupInstalled = true;
    },
    readTool: <K extends keyof ToolOptions>(field: K) => readToolOption(field),
    writeTool: <K extends keyof ToolOptions>(field: K, value: ToolOptions[K]) => writeToolOption(field, value),
    readLocale,
    writeLocale,
  };
}
