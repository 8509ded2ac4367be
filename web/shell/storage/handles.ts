/**
 * File System Access handles kept per file id, and writing through them with the permission steps.
 */
import { idbDelete, idbGet, idbPut, type StoredFileHandle } from './idb';

/** Remembers the handle a document was opened from; failures are ignored. */
export async function putHandle(fileId: string, handle: StoredFileHandle): Promise<void> {
  try {
    await idbPut('handles', fileId, handle);
  } catch {
    // the document still saves into the library
  }
}

/** The stored handle, or null when there is none or the store fails. */
export async function getHandle(fileId: string): Promise<StoredFileHandle | null> {
  try {
    return (await idbGet('handles', fileId)) ?? null;
  } catch {
    return null;
  }
}

export async function deleteHandle(fileId: string): Promise<void> {
  try {
    await idbDelete('handles', fileId);
  } catch {
    // ignored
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
