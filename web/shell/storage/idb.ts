/**
 * The IndexedDB database "pagora" (version 4), the only place the application opens it. One
 * connection is opened on first use and shared; a failed open is reported to the caller and the
 * next call tries again. Every operation runs one request in its own transaction and settles when
 * the transaction completes (or fails on its error or abort).
 */

export const DB_NAME = 'pagora';
export const DB_VERSION = 4;

/** Minimal shape of a File System Access file handle as stored and written through. */
export interface StoredFileHandle {
  readonly kind: 'file';
  readonly name: string;
  getFile?(): Promise<File>;
  queryPermission?(descriptor: { mode: 'read' | 'readwrite' }): Promise<PermissionState>;
  requestPermission?(descriptor: { mode: 'read' | 'readwrite' }): Promise<PermissionState>;
  createWritable?(): Promise<{ write(data: BufferSource | Blob): Promise<void>; close(): Promise<void> }>;
}

export interface FileRecord {
  name: string;
  blob: Blob;
}

export interface DraftRecord<A = unknown> {
  /** The session's base bytes. */
  base: Blob;
  annots: A[];
  imported: boolean;
  /** Modes' drafted session state by slot key; absent in drafts written before slots existed. */
  slots?: Record<string, unknown>;
  savedAt: number;
}

export interface EsignRecord {
  key: string;
  /** Base64 PNG without a data-URL prefix. */
  png: string;
  width: number;
  height: number;
  createdAt: number;
}

export interface AiProjectRecord {
  id: string;
  name: string;
  fileIds: string[];
  created: number;
}

/** Records per store; the owners of `ids`, `aiChats` and `aiAssistants` give their own types. */
export interface StoreRecords {
  files: FileRecord;
  drafts: DraftRecord;
  handles: StoredFileHandle;
  ids: unknown;
  esign: EsignRecord;
  aiChats: unknown;
  aiProjects: AiProjectRecord;
  aiAssistants: unknown;
}

export type StoreName = keyof StoreRecords;

export const STORE_NAMES: readonly StoreName[] = [
  'files',
  'drafts',
  'handles',
  'ids',
  'esign',
  'aiChats',
  'aiProjects',
  'aiAssistants',
];

let opening: Promise<IDBDatabase> | null = null;

function factory(): IDBFactory {
  const f = (globalThis as { indexedDB?: IDBFactory }).indexedDB;
  if (!f) throw new Error('IndexedDB is unavailable');
  return f;
}

/** The shared connection, opened on first use. */
export function openDatabase(): Promise<IDBDatabase> {
  if (opening) return opening;
  const attempt = new Promise<IDBDatabase>((resolve, reject) => {
    const request = factory().open(DB_NAME, DB_VERSION);
    request.onupgradeneeded = () => {
      const db = request.result;
      for (const name of STORE_NAMES) if (!db.objectStoreNames.contains(name)) db.createObjectStore(name);
    };
    request.onsuccess = () => {
      const db = request.result;
      // Another window upgrading the database, or the browser closing it: open afresh next time.
      const forget = () => {
        if (opening === attempt) opening = null;
      };
      db.onversionchange = () => {
        forget();
        db.close();
      };
      db.onclose = forget;
      resolve(db);
    };
    request.onerror = () => reject(request.error ?? new Error('Could not open the database'));
    request.onblocked = () => undefined;
  });
  opening = attempt;
  attempt.catch(() => {
    if (opening === attempt) opening = null;
  });
  return attempt;
}

function run<T>(store: StoreName, mode: IDBTransactionMode, op: (s: IDBObjectStore) => IDBRequest): Promise<T> {
  return openDatabase().then(
    (db) =>
      new Promise<T>((resolve, reject) => {
        const tx = db.transaction(store, mode);
        const request = op(tx.objectStore(store));
        tx.oncomplete = () => resolve(request.result as T);
        tx.onerror = () => reject(tx.error ?? request.error ?? new Error('Transaction failed'));
        tx.onabort = () => reject(tx.error ?? new Error('Transaction aborted'));
      }),
  );
}

/** The record under a key, or undefined. */
export function idbGet<S extends StoreName, T = StoreRecords[S]>(store: S, key: IDBValidKey): Promise<T | undefined> {
  return run<T | undefined>(store, 'readonly', (s) => s.get(key));
}

export function idbPut<S extends StoreName, T = StoreRecords[S]>(store: S, key: IDBValidKey, value: T): Promise<void> {
  return run<unknown>(store, 'readwrite', (s) => s.put(value, key)).then(() => undefined);
}

export function idbDelete(store: StoreName, key: IDBValidKey): Promise<void> {
  return run<unknown>(store, 'readwrite', (s) => s.delete(key)).then(() => undefined);
}

export function idbAllKeys(store: StoreName): Promise<IDBValidKey[]> {
  return run<IDBValidKey[]>(store, 'readonly', (s) => s.getAllKeys());
}

export function idbAllValues<S extends StoreName, T = StoreRecords[S]>(store: S): Promise<T[]> {
  return run<T[]>(store, 'readonly', (s) => s.getAll());
}

/** The five operations together. */
export const idb = {
  get: idbGet,
  put: idbPut,
  delete: idbDelete,
  allKeys: idbAllKeys,
  allValues: idbAllValues,
};

/** Drops the shared connection (tests, and a window that deleted the database). */
export function closeDatabase(): void {
  const current = opening;
  opening = null;
  current?.then((db) => db.close()).catch(() => undefined);
}
