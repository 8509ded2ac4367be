/**
 * Contract of the job `applyOcr` (bytes, recognised pages, options): the document with the
 * recognised text written in. The records of recognised text come from the interface thread,
 * which drives the OCR engine.
 */
import { jobContract } from '../../engine/jobs/protocol';
import type { ApplyOcrOptions, RecognisedPage } from '../ocr/types';

export { OCR_MODES, type ApplyOcrOptions, type LineTurn, type OcrLine, type OcrMode, type OcrWord, type RecognisedPage } from '../ocr/types';

export const applyOcrJob = jobContract<[bytes: Uint8Array, pages: RecognisedPage[], options: ApplyOcrOptions], Uint8Array>('applyOcr');
