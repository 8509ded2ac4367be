/**
 * Contract of the job `writeAnnotations` (bytes, records, drawn texts): the bytes with comment
 * records written in as PDF annotations, as the document session needs them for saving, drafts
 * and processing. Texts the standard fonts cannot encode are drawn on the interface thread first
 * (`drawRecordTexts`) and travel with the request.
 */
import type { AnnotationRecord, DrawnTexts } from '../../engine/annotations';
import { jobContract } from '../../engine/jobs/protocol';

export const writeAnnotationsJob = jobContract<[bytes: Uint8Array, records: readonly AnnotationRecord[], texts: DrawnTexts], Uint8Array>('writeAnnotations');
