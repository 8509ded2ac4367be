/**
 * Where the worker finds its engine and fonts in the built application: the PDFium file and the six
 * WOFF faces are bundled assets, sent to the worker as absolute URLs of the page's own origin.
 */
import latin400 from '@fontsource/inter/files/inter-latin-400-normal.woff?url';
import latin700 from '@fontsource/inter/files/inter-latin-700-normal.woff?url';
import latin400Italic from '@fontsource/inter/files/inter-latin-400-italic.woff?url';
import latin700Italic from '@fontsource/inter/files/inter-latin-700-italic.woff?url';
import arabic400 from '@fontsource/ibm-plex-sans-arabic/files/ibm-plex-sans-arabic-arabic-400-normal.woff?url';
import arabic700 from '@fontsource/ibm-plex-sans-arabic/files/ibm-plex-sans-arabic-arabic-700-normal.woff?url';
import { absolutePdfiumUrl } from '../pdfium/wasmAsset';
import type { FontKey, InitMessage } from './protocol';
import type { WorkerHost } from './client';

/** The bundled URL of each face of the font set. */
export const FONT_FILES: Record<FontKey, string> = {
  'latin-400': latin400,
  'latin-700': latin700,
  'latin-400-italic': latin400Italic,
  'latin-700-italic': latin700Italic,
  'arabic-400': arabic400,
  'arabic-700': arabic700,
};

export function initMessage(base: string = globalThis.location?.href ?? ''): InitMessage {
  const fontUrls = Object.fromEntries(
    Object.entries(FONT_FILES).map(([key, url]) => [key, new URL(url, base).href]),
  ) as Record<FontKey, string>;
  return { type: 'init', wasmUrl: absolutePdfiumUrl(base), fontUrls };
}

/** The real module worker "pagora-jobs". */
export const browserWorkerHost: WorkerHost = {
  create(onMessage, onCrash) {
    const worker = new Worker(new URL('../../worker/jobsWorker.ts', import.meta.url), { type: 'module', name: 'pagora-jobs' });
    worker.onmessage = (event) => onMessage(event.data);
    worker.onerror = (event) => {
      // Handled here: the error does not also reach the page's console as uncaught.
      event.preventDefault();
      onCrash(event.message ?? '');
    };
    return {
      post: (message, transfer = []) => worker.postMessage(message, transfer),
      terminate: () => worker.terminate(),
    };
  },
  init: () => initMessage(),
};
