/**
 * Comment mode's side of the document session: the import of a document's own annotations into
 * records, and the write of records into bytes whenever bytes are needed. The import, the write
 * and the encryption check parse the whole document, so they run in the processing worker; what
 * needs the interface (the shown document's annotations, texts drawn with the interface's fonts)
 * is gathered here first.
 */
import { drawRecordTexts, type AnnotationRecord, type RawAnnotation } from '../../engine/annotations';
import { runJob } from '../../engine/jobs';
import { getDocument } from '../../engine/view/registry';
import type { AnnotationIo, ImportedAnnots } from '../../shell/session/annotationIo';
import { importAnnotationsJob } from '../../worker/jobs/importAnnotations.contract';
import { isEncryptedJob } from '../../worker/jobs/isEncrypted.contract';
import { writeAnnotationsJob } from '../../worker/jobs/writeAnnotations.contract';
import { rasterizeText } from './rasterize';

/** Documents the object writer cannot change (encrypted), by their bytes. */
const locked = new WeakMap<Uint8Array, Promise<boolean>>();

/** Whether comments cannot be written into these bytes because they are encrypted. */
export function isLockedBytes(bytes: Uint8Array): Promise<boolean> {
  let known = locked.get(bytes);
  if (!known) {
    known = runJob(isEncryptedJob, [bytes]).catch(() => {
      // A check that could not run (the worker stopped) is asked again next time.
      locked.delete(bytes);
      return false;
    });
    locked.set(bytes, known);
  }
  return known;
}

async function importAnnots(fileId: string, base: Uint8Array): Promise<ImportedAnnots | null> {
  const view = getDocument(fileId);
  if (!view) return null;
  try {
    const pages: RawAnnotation[][] = [];
    for (let page = 1; page <= view.numPages; page++) pages.push((await view.rawAnnotations(page)) as RawAnnotation[]);
    // A document without annotations has nothing to convert: the worker is not asked.
    if (pages.every((raw) => raw.length === 0)) return null;
    const imported = await runJob(importAnnotationsJob, [base, pages]);
    return imported && { records: imported.records as unknown as ImportedAnnots['records'], base: imported.base };
  } catch (err) {
    console.warn('pagora: could not import annotations', err);
    return null;
  }
}

async function writeAnnots(base: Uint8Array, annots: readonly unknown[]): Promise<Uint8Array> {
  const records = annots as readonly AnnotationRecord[];
  const texts = await drawRecordTexts(records, rasterizeText);
  return runJob(writeAnnotationsJob, [base, records, texts]);
}

export const commentAnnotationIo: AnnotationIo = {
  importAnnots,
  writeAnnots: (base, annots) => writeAnnots(base, annots),
};
