/**
 * Dropping what nothing refers to. A writer that loads a file keeps every object it parsed,
 * including those of earlier revisions and those whose last reference an edit removed; saving then
 * writes them all again. Sweeping before saving keeps such leftovers out of the new file.
 */
import { PDFArray, PDFDict, PDFRef, PDFStream, type PDFContext, type PDFObject } from 'pdf-lib';

function trailerRoots(context: PDFContext): PDFObject[] {
  const { Root, Info, Encrypt, ID } = context.trailerInfo;
  return [Root, Info, Encrypt, ID].filter((v): v is PDFObject => v !== undefined);
}

/**
 * Deletes every indirect object that cannot be reached from the trailer's Root, Info, Encrypt and
 * ID entries through dictionaries, arrays and stream dictionaries. Returns how many were deleted.
 */
export function sweepUnreferenced(context: PDFContext): number {
  const marked = new Set<PDFRef>();
  const stack: PDFObject[] = trailerRoots(context);
  while (stack.length) {
    const obj = stack.pop() as PDFObject;
    if (obj instanceof PDFRef) {
      if (marked.has(obj)) continue;
      marked.add(obj);
      const target = context.lookup(obj);
      if (target) stack.push(target);
    } else if (obj instanceof PDFDict) {
      for (const [, value] of obj.entries()) stack.push(value);
    } else if (obj instanceof PDFArray) {
      for (const value of obj.asArray()) stack.push(value);
    } else if (obj instanceof PDFStream) {
      stack.push(obj.dict);
    }
  }
  let removed = 0;
  for (const [ref] of context.enumerateIndirectObjects()) {
    if (marked.has(ref)) continue;
    context.delete(ref);
    removed++;
  }
  return removed;
}
