/**
 * Plugs OCR into the workspace: its home tile, Tools menu entry and sheet, the scanned-document
 * banner of reading mode, and the engine worker among the work the progress strip's "Cancel" stops.
 */
import { registerJobStopper } from '../../shell/jobs';
import { registerBanner } from '../../shell/workspace/extensions';
import { registerTool } from '../../shell/workspace/toolRegistry';
import { stopOcrEngine } from '../../engine/ocr/engine';
import { OcrSheet } from './OcrSheet';
import texts from './ocr.dict';
import { ScanBanner } from './ScanBanner';

let installed = false;

export function installOcr(): void {
  if (installed) return;
  installed = true;
  registerTool({
    id: 'ocr',
    icon: 'search',
    opens: { sheet: 'ocr' },
    sheet: OcrSheet,
    needsDocument: true,
    home: { order: 4, tint: 'teal' },
    menu: { order: 2 },
    dictionary: texts,
  });
  registerBanner('ocr', ScanBanner);
  registerJobStopper(stopOcrEngine);
}
