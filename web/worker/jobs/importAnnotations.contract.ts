/**
 * Contract of the job `importAnnotations` (bytes, the rendering engine's annotations page by page):
 * a document's own annotations of the kinds comment mode edits as records, and the bytes without
 * them (with their popups and replies); null when none were converted or the document is signed.
 */
import type { AnnotationRecord, RawAnnotation } from '../../engine/annotations';
import { jobContract } from '../../engine/jobs/protocol';

export interface ImportedAnnotations {
  records: AnnotationRecord[];
  /** The bytes with the converted annotations removed. */
  base: Uint8Array;
}

export const importAnnotationsJob = jobContract<[bytes: Uint8Array, pages: RawAnnotation[][]], ImportedAnnotations | null>('importAnnotations');
