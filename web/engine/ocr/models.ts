/**
 * Language models. English and Arabic ship with the program and come from its own origin. Any
 * other language is downloaded once from the configured model address (the deployment's OCR data
 * origin, in the layout of the "@tesseract.js-data" packages, variant 4.0.0_best_int) and kept on
 * this machine, so that later runs work offline.
 *
 * Downloaded models are kept where the engine wrapper looks for models before it asks the network:
 * its cache, IndexedDB database "keyval-store", store "keyval", key "{cachePath}/{code}.traineddata"
 * (the wrapper accepts the gzip-compressed file there). The engine is started with that cache
 * read-only, so it never fetches a model itself: a language without a model is found and reported
 * here, before any recognition starts.
 */
import { deployment } from '../../deployment';
import { languageLabel, SHIPPED_LANGUAGES } from './languages';

export const MODEL_VARIANT = '4.0.0_best_int';
/** The engine's cache path for downloaded models. */
export const MODEL_CACHE_PATH = 'pagora-ocr';

const DB_NAME = 'keyval-store';
const STORE = 'keyval';
const cacheKey = (code: string) => `${MODEL_CACHE_PATH}/${code}.traineddata`;

/** A language whose model is neither shipped nor downloaded and cannot be downloaded now. */
export class ModelUnavailableError extends Error {
  constructor(readonly code: string) {
    super(`The ${languageLabel(code)} language data could not be downloaded. Connect to the internet and try again.`);
    this.name = 'ModelUnavailableError';
  }
}

export function isModelUnavailable(error: unknown): error is ModelUnavailableError {
  return (error as { name?: unknown } | null)?.name === 'ModelUnavailableError';
}

/** Where a language's model is downloaded from. */
export function modelUrl(code: string, origin: string = deployment.ocrDataOrigin): string {
  return `${origin.replace(/\/+$/, '')}/npm/@tesseract.js-data/${encodeURIComponent(code)}/${MODEL_VARIANT}/${encodeURIComponent(code)}.traineddata.gz`;
}

function openCache(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DB_NAME);
    // The same single store the engine wrapper creates when it opens the database first.
    request.onupgradeneeded = () => request.result.createObjectStore(STORE);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('IndexedDB'));
  });
}

async function withStore<T>(mode: IDBTransactionMode, operation: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db = await openCache();
  try {
    return await new Promise<T>((resolve, reject) => {
      const tx = db.transaction(STORE, mode);
      const request = operation(tx.objectStore(STORE));
      tx.oncomplete = () => resolve(request.result);
      tx.onerror = () => reject(tx.error ?? new Error('IndexedDB'));
      tx.onabort = () => reject(tx.error ?? new Error('IndexedDB'));
    });
  } finally {
    db.close();
  }
}

/** Whether the language's model is on this machine (shipped or downloaded before). */
export async function hasModel(code: string): Promise<boolean> {
  if (SHIPPED_LANGUAGES.has(code)) return true;
  try {
    return (await withStore('readonly', (store) => store.count(cacheKey(code)))) > 0;
  } catch {
    return false;
  }
}

/** Forgets a downloaded model (one the engine could not start with). */
export async function forgetModel(code: string): Promise<void> {
  if (SHIPPED_LANGUAGES.has(code)) return;
  await withStore('readwrite', (store) => store.delete(cacheKey(code))).catch(() => undefined);
}

const isGzip = (bytes: Uint8Array) => bytes.length > 18 && bytes[0] === 0x1f && bytes[1] === 0x8b;

const downloads = new Map<string, Promise<void>>();

/**
 * Makes sure the language's model is on this machine: downloads and keeps it when it is not.
 * Fails with `ModelUnavailableError` when it cannot be had (offline, refused, not a model); a
 * cancelled download fails with the abort error. Concurrent calls for one language share one
 * download.
 */
export function ensureModel(code: string, signal?: AbortSignal): Promise<void> {
  if (SHIPPED_LANGUAGES.has(code)) return Promise.resolve();
  let download = downloads.get(code);
  if (!download) {
    download = (async () => {
      if (await hasModel(code)) return;
      let bytes: Uint8Array;
      try {
        const response = await fetch(modelUrl(code), { signal });
        if (!response.ok) throw new Error(String(response.status));
        bytes = new Uint8Array(await response.arrayBuffer());
      } catch (error) {
        if ((error as { name?: unknown })?.name === 'AbortError') throw error;
        throw new ModelUnavailableError(code);
      }
      // A portal page or an error page is not a model: nothing is kept.
      if (!isGzip(bytes)) throw new ModelUnavailableError(code);
      await withStore('readwrite', (store) => store.put(bytes, cacheKey(code)));
    })();
    downloads.set(code, download);
    const settled = download;
    settled.then(
      () => downloads.delete(code),
      () => downloads.delete(code),
    );
  }
  return download;
}

/** Makes sure every language has its model; fails on the first language that cannot have one. */
export async function ensureModels(codes: readonly string[], signal?: AbortSignal): Promise<void> {
  const results = await Promise.allSettled(codes.map((code) => ensureModel(code, signal)));
  const failed = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
  if (failed) throw failed.reason;
}
