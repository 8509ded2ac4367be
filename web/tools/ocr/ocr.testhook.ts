/**
 * End-to-end hook of OCR: which engine worker is kept (its language key), how many were made, and
 * the model cache of languages beyond the shipped ones.
 */
import { configureOcrEngine, currentEngineKey, tesseractFactory } from './engine';
import { forgetModel, hasModel } from './models';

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
  };
}
