/**
 * Job `writeAnnotations` (bytes, records, drawn texts): the records written in as PDF annotations,
 * each with its appearance; a signed document gets them as an incremental update. Fails with the
 * writer's "EncryptedPDFError" for an encrypted document and as not valid for unreadable bytes.
 */
import { drawnTextRasterizer, writeAnnotations as write, type AnnotationRecord, type DrawnTexts } from '../../engine/annotations';
import type { JobContext } from '../../engine/jobs/protocol';

export function writeAnnotations(_context: JobContext, bytes: Uint8Array, records: readonly AnnotationRecord[], texts: DrawnTexts): Promise<Uint8Array> {
  return write(bytes, records, drawnTextRasterizer(texts));
}
