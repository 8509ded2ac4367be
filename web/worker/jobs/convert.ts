/**
 * Job `convert` (bytes, format, options): the PDF as DOCX, XLSX, PPTX, images, HTML, text, RTF,
 * XML, CSV or PDF/A-2b; progress while pages are read or rendered, and (1, 1) at the end.
 */
import type { JobContext } from '../../engine/jobs/protocol';
import { convertDocument } from '../convert/convert';
import { registerImageWriters } from '../convert/imageWriters';
import type { ConvertFormat, ConvertOptions, ConvertResult } from '../convert/options';

registerImageWriters();

export function convert(context: JobContext, bytes: Uint8Array, format: ConvertFormat, options: ConvertOptions = {}): Promise<ConvertResult> {
  return convertDocument(bytes, format, options ?? {}, { progress: context.progress });
}
