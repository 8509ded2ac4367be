/**
 * Comment mode's side of the document session: the import of a document's own annotations into
 * records, and the write of records into bytes whenever bytes are needed. The write and the
 * encryption check parse the whole document, so they run in the processing worker; texts that need
 * the interface's fonts are drawn here first.
 */
import {
  drawRecordTexts,
  hasSignature,
  importAnnotations,
  readAnnotationExtras,
  removeFromDocument,
  type AnnotationRecord,
  type RawAnnotation,
} from '../../engine/annotations';
import { runJob } from '../../engine/jobs';
import { getDocument } from '../../engine/view/registry';
import { loadForEdit, saveEdited } from '../../engine/writer/helpers';
import type { AnnotationIo, ImportedAnnots } from '../../shell/session/annotationIo';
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
    const doc = await loadForEdit(base);
    // Annotations of a signed revision stay where they are: removing them would change what was
    // signed. They are still listed in the comments pane.
    if (hasSignature(doc)) return null;
    const extras = readAnnotationExtras(doc);
    const records: AnnotationRecord[] = [];
    const removed: string[] = [];
    for (let page = 1; page <= view.numPages; page++) {
      const raw = (await view.rawAnnotations(page)) as RawAnnotation[];
      const found = importAnnotations(raw, page, { extras });
      records.push(...found.records);
      removed.push(...found.removed);
    }
    if (records.length === 0 || !removeFromDocument(doc, removed)) return null;
    return { records: records as unknown as ImportedAnnots['records'], base: await saveEdited(doc) };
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
