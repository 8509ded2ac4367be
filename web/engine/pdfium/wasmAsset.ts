/**
 * Loader for the interface thread and the processing worker in the built application:
 * the engine file is bundled as an asset and fetched from the application's own origin.
 */
import pdfiumWasmUrl from '@embedpdf/pdfium/pdfium.wasm?url';
import { configurePdfium } from './module';

export { pdfiumWasmUrl };

/** Absolute URL of the engine file, e.g. for the worker's `init` message. */
export function absolutePdfiumUrl(base: string = globalThis.location?.href ?? ''): string {
  return new URL(pdfiumWasmUrl, base).href;
}

export function fetchWasm(url: string): () => Promise<ArrayBuffer> {
  return async () => {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`Could not load the PDF engine (${response.status})`);
    return response.arrayBuffer();
  };
}

/** Registers the bundled engine file as this thread's loader. */
export function configurePdfiumFromAssets(): void {
  configurePdfium(fetchWasm(absolutePdfiumUrl()));
}
