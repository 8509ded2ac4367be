/**
 * End-to-end hook of OCR: which engine worker is kept (its language key), how many were made, the
 * model cache of languages beyond the shipped ones, the scanned-page verdict of an open file (the
 * banner's own cached check), and a timed recognition of a fixture fetched from `url` through the
 * whole pipeline (for the benchmark).
 */
import { configureOcrEngine, currentEngineKey, stopOcrEngine, tesseractFactory } from '../../engine/ocr/engine';
import { forgetModel, hasModel } from '../../engine/ocr/models';
import { recognizeDocument } from '../../engine/ocr/recognize';
import { checkScanned } from './scanned';
import { getDocument } from '../../engine/view/registry';
import { ensureSession } from '../../shell/session';
import type { OcrMode } from '../../worker/jobs/applyOcr.contract';

function base64(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

export function install(target: Record<string, unknown>): void {
  let made = 0;
  configureOcrEngine((languages, progress) => {
    made++;
    return tesseractFactory(languages, progress);
  });
  target.ocr = {
    engineKey: () => currentEngineKey(),
    enginesMade: () => made,
    hasModel: (code: string) => hasModel(code),
    forgetModel: (code: string) => forgetModel(code),
    /** The banner's verdict for an open file whose view is ready: its check, or the same check made now. */
    async scanVerdict(fileId: string) {
      const { base } = await ensureSession(fileId);
      return checkScanned(base, getDocument(fileId));
    },
    /** Every page of the fixture recognised from a fresh engine; the time includes starting it. */
    async recognize(url: string, pages: number, languages: string[], mode: OcrMode = 'searchable') {
      const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
      stopOcrEngine();
      const start = performance.now();
      const out = await recognizeDocument(bytes, {
        languages,
        pages: Array.from({ length: pages }, (_, i) => i),
        mode,
        resolution: 'auto',
        keepPictures: true,
        keepColors: true,
        keepHeadersFooters: true,
      });
      return { ms: performance.now() - start, bytes: base64(out) };
    },
  };
}
