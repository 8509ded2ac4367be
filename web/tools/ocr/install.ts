/**
 * Plugs OCR into the workspace: its texts, the "ocr" sheet (which enables its home tile and Tools
 * menu entry), the scanned-document banner of reading mode, and the engine worker among the work
 * the progress strip's "Cancel" stops.
 */
import { registerDictionary } from '../../shell/i18n';
import { registerJobStopper } from '../../shell/jobs';
import { registerBanner, registerSheet } from '../../shell/workspace/extensions';
import { stopOcrEngine } from './engine';
import { OcrSheet } from './OcrSheet';
import texts from './ocr.dict';
import { ScanBanner } from './ScanBanner';

let installed = false;

export function installOcr(): void {
  if (installed) return;
  installed = true;
  registerDictionary(texts);
  registerSheet('ocr', OcrSheet);
  registerBanner('ocr', ScanBanner);
  registerJobStopper(stopOcrEngine);
}
