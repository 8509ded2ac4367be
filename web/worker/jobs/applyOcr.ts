/**
 * Job `applyOcr` (bytes, recognised pages, options): the document with the recognised text
 * written in (invisible layer, text over the scan, or rebuilt pages); progress after each page.
 */
import type { JobContext } from '../../engine/jobs/protocol';
import type { ApplyOcrOptions, RecognisedPage } from '../ocr/types';
import { writeOcr } from '../ocr/write';

export function applyOcr(context: JobContext, bytes: Uint8Array, pages: RecognisedPage[], options: ApplyOcrOptions): Promise<Uint8Array> {
  return writeOcr(bytes, pages, options, { fonts: context.fonts, progress: context.progress });
}
