/** Contract of the job `ocrImage` (bytes, page, dpi, password): one page drawn for the OCR engine as PNG. */
import { jobContract } from '../../engine/jobs/protocol';
import type { OcrImage } from '../ocr/types';

export type { OcrImage } from '../ocr/types';

export const ocrImageJob = jobContract<[bytes: Uint8Array, page: number, dpi: number, password?: string | null], OcrImage>('ocrImage');
