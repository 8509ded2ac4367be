/**
 * Job `importAnnotations` (bytes, annotations by page, page 1 first): the supported annotations as
 * records and the bytes without them. Annotations of a signed revision stay where they are:
 * removing them would change what was signed (they are still listed in the comments pane).
 */
import { adoptDirectAnnotations, hasSignature, importAnnotations as convert, readAnnotationExtras, removeFromDocument, type AnnotationRecord, type RawAnnotation } from '../../engine/annotations';
import type { JobContext } from '../../engine/jobs/protocol';
import { loadForEdit, saveEdited } from '../../engine/writer/helpers';
import type { ImportedAnnotations } from './importAnnotations.contract';

export async function importAnnotations(_context: JobContext, bytes: Uint8Array, pages: RawAnnotation[][]): Promise<ImportedAnnotations | null> {
  const doc = await loadForEdit(bytes);
  if (hasSignature(doc)) return null;
  // Annotations written as direct dictionaries in /Annots become objects of their own first, so
  // they import (and are removed) like any other.
  const adopted = pages.map((raw, k) => adoptDirectAnnotations(doc, k, raw));
  const extras = readAnnotationExtras(doc);
  const records: AnnotationRecord[] = [];
  const removed: string[] = [];
  adopted.forEach((raw, k) => {
    const found = convert(raw, k + 1, { extras });
    records.push(...found.records);
    removed.push(...found.removed);
  });
  if (records.length === 0 || !removeFromDocument(doc, removed)) return null;
  return { records, base: await saveEdited(doc) };
}
