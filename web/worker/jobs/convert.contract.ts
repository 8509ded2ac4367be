/**
 * Contract of the job `convert` (bytes, format, options): the PDF as DOCX, XLSX, PPTX, images,
 * HTML, text, RTF, XML, CSV or PDF/A-2b, with the formats and options the dialog offers.
 */
import { jobContract } from '../../engine/jobs/protocol';
import type { ConvertFormat, ConvertOptions, ConvertResult } from '../convert/options';

export {
  CONVERT_FORMATS,
  IMAGE_FORMATS,
  type ConvertFormat,
  type ConvertOptions,
  type ConvertResult,
  type CsvMode,
  type DocxMode,
  type ImageFormat,
  type ImageMode,
  type PptxMode,
  type SheetMode,
} from '../convert/options';

export const convertJob = jobContract<[bytes: Uint8Array, format: ConvertFormat, options?: ConvertOptions], ConvertResult>('convert');
