/**
 * One PDFium WebAssembly instance per thread (interface thread or worker), created lazily from the
 * bytes the registered loader returns. The engine's script and its WebAssembly are fetched only when
 * a document scope first needs them, and the instance (tens of megabytes of engine memory) is
 * dropped once no scope has used it for `PDFIUM_IDLE_MS`; the next scope creates it again.
 * Nothing here touches the DOM, so it runs unchanged inside a module worker.
 */
import type { WrappedPdfiumModule } from '@embedpdf/pdfium';
import { engineMessages } from './errors';

/** The engine's function table: every export wrapped with its argument kinds, the raw module under `pdfium`. */
export type PdfiumModule = WrappedPdfiumModule;

/** Returns the engine's WebAssembly bytes. */
export type PdfiumLoader = () => Promise<ArrayBuffer | Uint8Array> | ArrayBuffer | Uint8Array;

/** How long an unused engine instance is kept before its memory is given back. */
export const PDFIUM_IDLE_MS = 30_000;

let loader: PdfiumLoader | null = null;
let pending: Promise<PdfiumModule> | null = null;
/** Scopes using the instance now; it is never dropped while one is open. */
let holds = 0;
let idleTimer: ReturnType<typeof setTimeout> | null = null;

/** Registers the loader of the engine bytes. Registering again drops the instance loaded so far. */
export function configurePdfium(load: PdfiumLoader): void {
  loader = load;
  pending = null;
}

function toArrayBuffer(data: ArrayBuffer | Uint8Array): ArrayBuffer {
  if (data instanceof ArrayBuffer) return data;
  if (data.byteOffset === 0 && data.byteLength === data.buffer.byteLength && data.buffer instanceof ArrayBuffer) {
    return data.buffer;
  }
  return data.slice().buffer as ArrayBuffer;
}

function cancelIdle(): void {
  if (idleTimer !== null) clearTimeout(idleTimer);
  idleTimer = null;
}

/** The thread's engine instance; every caller shares the same pending instantiation. */
export function getPdfium(): Promise<PdfiumModule> {
  if (!loader) return Promise.reject(new Error(engineMessages.notConfigured));
  cancelIdle();
  if (!pending) {
    const load = loader;
    const created = (async () => {
      const [{ init }, bytes] = await Promise.all([import('@embedpdf/pdfium'), load()]);
      const m = await init({ wasmBinary: toArrayBuffer(bytes) } as Parameters<typeof init>[0]);
      m.PDFiumExt_Init();
      return m;
    })();
    pending = created;
    // A failed instantiation is forgotten so that the next caller tries again.
    created.catch(() => {
      if (pending === created) pending = null;
    });
  }
  // A caller that takes the instance without holding it still counts as use: the idle time restarts.
  if (holds === 0) scheduleIdleRelease();
  return pending;
}

function scheduleIdleRelease(): void {
  cancelIdle();
  idleTimer = setTimeout(() => {
    idleTimer = null;
    // Everything the instance holds belongs to it: dropping the last reference frees it all.
    if (holds === 0) pending = null;
  }, PDFIUM_IDLE_MS);
  // In Node (tests, tools) the pending release does not keep the process alive.
  (idleTimer as { unref?: () => void }).unref?.();
}

/**
 * Keeps the instance while a document scope uses it; returns the release. The instance is dropped
 * `PDFIUM_IDLE_MS` after the last release unless another scope takes it meanwhile.
 */
export function holdPdfium(): () => void {
  holds++;
  cancelIdle();
  let released = false;
  return () => {
    if (released) return;
    released = true;
    if (--holds === 0) scheduleIdleRelease();
  };
}

/** Whether an instance is loaded or loading (diagnostics and tests). */
export function isPdfiumLoaded(): boolean {
  return pending !== null;
}
