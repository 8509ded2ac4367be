/**
 * Comment mode's side of the document session: the import of a document's own annotations into
 * records, and the write of records into bytes whenever bytes are needed.
 */
import {
  adoptDirectAnnotations,
  hasSignature,
  importAnnotations,
  readAnnotationExtras,
  removeFromDocument,
  writeAnnotations,
  type AnnotationRecord,
  type RawAnnotation,
} from '../../engine/annotations';
import { getDocument } from '../../engine/view/registry';
import { isEncryptedError } from '../../engine/pdfium/errors';
import { loadForEdit, saveEdited } from '../../engine/writer/helpers';
import type { AnnotationIo, ImportedAnnots } from '../../shell/session/annotationIo';
import { rasterizeText } from './rasterize';

/** Documents the object writer cannot change (encrypted), by their bytes. */
const locked = new WeakMap<Uint8Array, Promise<boolean>>();

/** Whether comments cannot be written into these bytes because they are encrypted. */
export function isLockedBytes(bytes: Uint8Array): Promise<boolean> {
  let known = locked.get(bytes);
  if (!known) {
    known = loadForEdit(bytes).then(
      () => false,
      (err) => isEncryptedError(err),
    );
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
    const pages: RawAnnotation[][] = [];
    for (let page = 1; page <= view.numPages; page++)
      pages.push(adoptDirectAnnotations(doc, page - 1, (await view.rawAnnotations(page)) as RawAnnotation[]));
    const extras = readAnnotationExtras(doc);
    const records: AnnotationRecord[] = [];
    const removed: string[] = [];
    for (let page = 1; page <= view.numPages; page++) {
      const found = importAnnotations(pages[page - 1], page, { extras });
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

function writeAnnots(base: Uint8Array, annots: readonly unknown[]): Promise<Uint8Array> {
  return writeAnnotations(base, annots as readonly AnnotationRecord[], rasterizeText);
}

export const commentAnnotationIo: AnnotationIo = {
  importAnnots,
  writeAnnots: (base, annots) => writeAnnots(base, annots),
};
