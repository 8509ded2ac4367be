/**
 * One PDFium WebAssembly instance per thread (interface thread or worker),
 * created lazily from the bytes the registered loader returns.
 * Nothing here touches the DOM, so it runs unchanged inside a module worker.
 */
import { init, type WrappedPdfiumModule } from '@embedpdf/pdfium';
import { engineMessages } from './errors';

/** The engine's function table: every export wrapped with its argument kinds, the raw module under `pdfium`. */
export type PdfiumModule = WrappedPdfiumModule;

/** Returns the engine's WebAssembly bytes. */
export type PdfiumLoader = () => Promise<ArrayBuffer | Uint8Array> | ArrayBuffer | Uint8Array;

let loader: PdfiumLoader | null = null;
let pending: Promise<PdfiumModule> | null = null;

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

/** The thread's engine instance; every caller shares the same pending instantiation. */
export function getPdfium(): Promise<PdfiumModule> {
  if (!loader) return Promise.reject(new Error(engineMessages.notConfigured));
  if (!pending) {
    const load = loader;
    const created = (async () => {
      const wasmBinary = toArrayBuffer(await load());
      const m = await init({ wasmBinary } as Parameters<typeof init>[0]);
      m.PDFiumExt_Init();
      return m;
    })();
    pending = created;
    // A failed instantiation is forgotten so that the next caller tries again.
    created.catch(() => {
      if (pending === created) pending = null;
    });
  }
  return pending;
}
