/** Taking removed objects out of a document's object graph. */
import { PDFArray, PDFDict, PDFRef, PDFStream, type PDFContext, type PDFObject } from 'pdf-lib';

/**
 * Deletes every reference to the removed objects: dictionary entries go, array items are taken out.
 * Without this a removed annotation stays reachable (from the structure tree, a calculation order,
 * another annotation's pop-up entry) and would be written again.
 */
export function dropReferences(context: PDFContext, removed: ReadonlySet<PDFRef>): void {
  if (removed.size === 0) return;
  const seen = new Set<PDFObject>();
  const scrub = (obj: PDFObject | undefined): void => {
    if (!obj || seen.has(obj)) return;
    seen.add(obj);
    if (obj instanceof PDFDict) {
      for (const [key, value] of obj.entries()) {
        if (value instanceof PDFRef && removed.has(value)) obj.delete(key);
        else scrub(value);
      }
    } else if (obj instanceof PDFArray) {
      for (let i = obj.size() - 1; i >= 0; i--) {
        const value = obj.get(i);
        if (value instanceof PDFRef && removed.has(value)) obj.remove(i);
        else scrub(value);
      }
    } else if (obj instanceof PDFStream) {
      scrub(obj.dict);
    }
  };
  for (const [ref, obj] of context.enumerateIndirectObjects()) if (!removed.has(ref)) scrub(obj);
}
