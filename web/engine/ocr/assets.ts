/**
 * Where the OCR engine comes from: files of the application's own origin, copied into the build
 * under /ocr/ by web/vite.config.ts (ocrResources) and served by the host from its asset table.
 * Nothing of the engine is loaded from elsewhere; only language models beyond the shipped ones
 * are downloaded (models.ts).
 */
export interface OcrAssetUrls {
  /** The engine wrapper's worker script (a classic worker). */
  workerPath: string;
  /** The LSTM-only engine built with SIMD, its WebAssembly inside the script. */
  corePath: string;
  /** Folder of the shipped models, "{code}.traineddata.gz" each. */
  langPath: string;
}

export function ocrAssetUrls(base: string = globalThis.location?.href ?? 'http://localhost/'): OcrAssetUrls {
  return {
    workerPath: new URL('/ocr/worker.min.js', base).href,
    corePath: new URL('/ocr/tesseract-core-simd-lstm.wasm.js', base).href,
    langPath: new URL('/ocr/lang', base).href,
  };
}
