/** Configures the rendering engine for this window: its worker script and its resource folder. */
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import rendererUrl from 'pdfjs-dist/build/pdf.renderer.min.mjs?url';
import { configurePdfEngine, isPdfEngineConfigured } from './pdfEngine';

/** Where the build serves the library's cmaps, standard fonts, colour profiles and decoders. */
export const PDF_RESOURCE_PATH = '/pdfjs/';

export function setupPdfEngine(): void {
  if (isPdfEngineConfigured()) return;
  const base = typeof location !== 'undefined' ? new URL(PDF_RESOURCE_PATH, location.href).href : PDF_RESOURCE_PATH;
  const worker = typeof location !== 'undefined' ? new URL(workerUrl, location.href).href : workerUrl;
  const renderer = typeof location !== 'undefined' ? new URL(rendererUrl, location.href).href : rendererUrl;
  configurePdfEngine(worker, base, renderer);
}
