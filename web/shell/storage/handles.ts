/**
 * File System Access handles kept per file id, and writing through them with the permission steps.
 */
import { idbGet, idbPut, type StoredFileHandle } from './idb';

type Reviver = (record: unknown) => StoredFileHandle | null | Promise<StoredFileHandle | null>;
let reviver: Reviver | null = null;

/**
 * Sets how stored records become working handles again. The browser's own handles come back from
 * IndexedDB as they are; the desktop program's handles are stored as plain records (their
 * `toStorable()`) and revived by its file-access layer.
 */
export function registerHandleReviver(revive: Reviver | null): void {
  reviver = revive;
}

/** Remembers the handle a document was opened from; failures are ignored. */
export async function putHandle(fileId: string, handle: StoredFileHandle): Promise<void> {
  try {
    const storable = (handle as { toStorable?: () => unknown }).toStorable;
    await idbPut('handles', fileId, (typeof storable === 'function' ? storable.call(handle) : handle) as StoredFileHandle);
  } catch {
    // the document still saves into the library
  }
}

/** The stored handle, or null when there is none or the store fails. */
export async function getHandle(fileId: string): Promise<StoredFileHandle | null> {
  try {
    const record = await idbGet('handles', fileId);
    if (record === undefined || record === null) return null;
    return reviver ? await reviver(record) : record;
  } catch {
    return null;
  }
}

/**
 * Writes bytes through a handle: query read-write permission (no query counts as granted), else
 * request it (no request counts as denied); without permission, or on any error, returns false.
 */
export async function writeThroughHandle(handle: StoredFileHandle, bytes: Uint8Array | Blob): Promise<boolean> {
  try {
    const descriptor = { mode: 'readwrite' as const };
    let state: PermissionState = handle.queryPermission ? await handle.queryPermission(descriptor) : 'granted';
    if (state !== 'granted') state = handle.requestPermission ? await handle.requestPermission(descriptor) : 'denied';
    if (state !== 'granted' || !handle.createWritable) return false;
    const writable = await handle.createWritable();
    await writable.write(bytes as Uint8Array<ArrayBuffer> | Blob);
    await writable.close();
    return true;
  } catch {
    return false;
  }
}
