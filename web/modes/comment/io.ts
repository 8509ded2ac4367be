/**
 * Comment mode's side of the document session: the import of a document's own annotations into
 * records, and the write of records into bytes whenever bytes are needed.
 */
import type { PDFDocument } from 'pdf-lib';
import { PDFArray, PDFDict, PDFName } from 'pdf-lib';
import {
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

/** Whether a signature field of the document holds a signature. */
export function hasSignature(doc: PDFDocument): boolean {
  const form = doc.catalog.lookupMaybe(PDFName.of('AcroForm'), PDFDict);
  const fields = form?.lookupMaybe(PDFName.of('Fields'), PDFArray);
  if (!fields) return false;
  const stack = [...fields.asArray()];
  const seen = new Set<unknown>();
  while (stack.length) {
    const entry = stack.pop();
    const field = entry instanceof PDFDict ? entry : doc.context.lookup(entry as never);
    if (!(field instanceof PDFDict) || seen.has(field)) continue;
    seen.add(field);
    const ft = field.lookup(PDFName.of('FT'));
    if (ft instanceof PDFName && ft.asString() === '/Sig' && field.lookup(PDFName.of('V')) instanceof PDFDict) return true;
    const kids = field.lookupMaybe(PDFName.of('Kids'), PDFArray);
    if (kids) stack.push(...kids.asArray());
  }
  return false;
}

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

function writeAnnots(base: Uint8Array, annots: readonly unknown[]): Promise<Uint8Array> {
  return writeAnnotations(base, annots as readonly AnnotationRecord[], rasterizeText);
}

export const commentAnnotationIo: AnnotationIo = {
  importAnnots,
  writeAnnots: (base, annots) => writeAnnots(base, annots),
};
