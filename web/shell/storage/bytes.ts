/**
 * Document bytes: an in-memory cache of Blobs per file id, shared by the window, in front of the
 * `files` store. A storage failure never loses bytes for this window: the cache still has them.
 */
import { useAppStore } from '../state/store';
import { idbGet, idbPut } from './idb';

const cache = new Map<string, Blob>();

/**
 * How long a caller waits for the `files` write. The desktop web engine can leave a Blob write
 * pending for good (seen on the first write after a restart); saving must not wait on it forever.
 * The write itself goes on, and the cache serves the bytes meanwhile.
 */
export const FILE_WRITE_WAIT_MS = 4000;

/** Caches the blob, then writes {name, blob} to `files`; storage failures (and stalls) are ignored. */
export async function putFileBytes(fileId: string, name: string, blob: Blob): Promise<void> {
  cache.set(fileId, blob);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const stalled = new Promise<void>((resolve) => (timer = setTimeout(resolve, FILE_WRITE_WAIT_MS)));
  try {
    await Promise.race([idbPut('files', fileId, { name, blob }), stalled]);
  } catch {
    // kept in the cache for this window
  } finally {
    clearTimeout(timer);
  }
}

/** The document's bytes (a fresh copy), or null when neither the cache nor `files` has them. */
export async function getFileBytes(fileId: string): Promise<Uint8Array | null> {
  let blob = cache.get(fileId);
  if (!blob) {
    try {
      const record = await idbGet('files', fileId);
      if (!record?.blob) return null;
      blob = record.blob;
      cache.set(fileId, blob);
    } catch {
      return null;
    }
  }
  try {
    return new Uint8Array(await blob.arrayBuffer());
  } catch {
    return null;
  }
}

/** Stores new bytes for a file under its recent-files name (or "document.pdf"). */
export function storeBytes(fileId: string, bytes: Uint8Array): Promise<void> {
  const recent = useAppStore.getState().recents.find((r) => r.id === fileId);
  const blob = new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'application/pdf' });
  return putFileBytes(fileId, recent?.name ?? 'document.pdf', blob);
}

/** Drops every cached entry whose file id is not in the set. */
export function pruneByteCache(keep: ReadonlySet<string>): void {
  for (const id of [...cache.keys()]) if (!keep.has(id)) cache.delete(id);
}

/** Whether the cache holds the file (for tests and diagnostics). */
export function isCached(fileId: string): boolean {
  return cache.has(fileId);
}
