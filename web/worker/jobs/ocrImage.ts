/**
 * Job `ocrImage` (bytes, page, dpi, password): one page drawn for the OCR engine, without
 * annotations, its longest side at most 6000 pixels, as PNG. Fails with "Page {n} does not
 * exist." for a page beyond the document.
 */
import type { JobContext } from '../../engine/jobs/protocol';
import { encodeImage } from '../images/codec';
import { OCR_MAX_SIDE, type OcrImage } from '../ocr/types';
import { renderOnePage } from '../render';

export async function ocrImage(_context: JobContext, bytes: Uint8Array, page: number, dpi: number, password?: string | null): Promise<OcrImage> {
  const image = await renderOnePage(bytes, page, dpi, { annotations: false, maxSide: OCR_MAX_SIDE, password: password ?? undefined });
  const png = await encodeImage(image, 'png');
  return { png, width: image.width, height: image.height, dpi: image.dpi, widthPt: image.widthPt, heightPt: image.heightPt };
}
