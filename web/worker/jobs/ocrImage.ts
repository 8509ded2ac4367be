/**
 * Job `ocrImage` (bytes, page, dpi, password): one page drawn for the OCR engine, without
 * annotations, its longest side at most 6000 pixels, as PNG (uncompressed, grey when the page
 * is). Fails with "Page {n} does not exist." for a page beyond the document.
 */
import type { JobContext } from '../../engine/jobs/protocol';
import { enginePng } from '../ocr/pageImage';
import { OCR_MAX_SIDE, type OcrImage } from '../ocr/types';
import { renderOnePage } from '../render';

export async function ocrImage(_context: JobContext, bytes: Uint8Array, page: number, dpi: number, password?: string | null): Promise<OcrImage> {
  const image = await renderOnePage(bytes, page, dpi, { annotations: false, maxSide: OCR_MAX_SIDE, password: password ?? undefined });
  return { png: enginePng(image), width: image.width, height: image.height, dpi: image.dpi, widthPt: image.widthPt, heightPt: image.heightPt };
}
