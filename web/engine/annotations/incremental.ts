/**
 * Writing into a signed document: the new annotations and the pages they change are appended as
 * an incremental update after the original bytes, so the signed revision stays byte for byte what
 * was signed and its signatures stay valid.
 */
import { PDFArray, PDFDict, PDFName, PDFRef, type PDFDocument, type PDFObject } from 'pdf-lib';

/** Whether a signature field of the document holds a signature. */
export function hasSignature(doc: PDFDocument): boolean {
  const form = doc.catalog.lookupMaybe(PDFName.of('AcroForm'), PDFDict);
  const fields = form?.lookupMaybe(PDFName.of('Fields'), PDFArray);
  if (!fields) return false;
  const stack: PDFObject[] = [...fields.asArray()];
  const seen = new Set<PDFObject>();
  while (stack.length) {
    const entry = stack.pop()!;
    const field = entry instanceof PDFRef ? doc.context.lookup(entry) : entry;
    if (!(field instanceof PDFDict) || seen.has(field)) continue;
    seen.add(field);
    const ft = field.lookup(PDFName.of('FT'));
    if (ft instanceof PDFName && ft.asString() === '/Sig' && field.lookup(PDFName.of('V')) instanceof PDFDict) return true;
    const kids = field.lookupMaybe(PDFName.of('Kids'), PDFArray);
    if (kids) stack.push(...kids.asArray());
  }
  return false;
}

/** The byte offset after the last "startxref" of the file: where its newest cross-reference section starts. */
export function lastStartxref(bytes: Uint8Array): number | null {
  const tail = new TextDecoder('latin1').decode(bytes.subarray(Math.max(0, bytes.length - 2048)));
  const m = /startxref\s+(\d+)\s*%%EOF\s*$/.exec(tail) ?? [...tail.matchAll(/startxref\s+(\d+)/g)].pop();
  return m ? Number(m[1]) : null;
}

const encoder = new TextEncoder();

/**
 * The original bytes followed by an update holding the changed objects and every object made
 * since the document was loaded (numbers above `loadedLargest`), a cross-reference table for them
 * and a trailer pointing back at the previous section.
 */
export async function appendUpdate(original: Uint8Array, doc: PDFDocument, changed: readonly PDFRef[], loadedLargest: number): Promise<Uint8Array> {
  const prev = lastStartxref(original);
  if (prev === null) throw new Error('The document has no cross-reference section to extend.');
  // Fonts and pictures are written into their objects only now.
  await doc.flush();
  const made = doc.context
    .enumerateIndirectObjects()
    .map(([ref]) => ref)
    .filter((ref) => ref.objectNumber > loadedLargest);
  const refs = [...changed, ...made];
  const parts: Uint8Array[] = [original];
  let offset = original.length;
  const push = (chunk: Uint8Array) => {
    parts.push(chunk);
    offset += chunk.length;
  };
  // The update starts on a line of its own.
  if (original[original.length - 1] !== 0x0a) push(encoder.encode('\n'));
  const entries: Array<{ num: number; gen: number; at: number }> = [];
  const unique = [...new Map(refs.map((r) => [`${r.objectNumber} ${r.generationNumber}`, r])).values()].sort((a, b) => a.objectNumber - b.objectNumber);
  for (const ref of unique) {
    const obj = doc.context.lookup(ref);
    if (!obj) continue;
    entries.push({ num: ref.objectNumber, gen: ref.generationNumber, at: offset });
    push(encoder.encode(`${ref.objectNumber} ${ref.generationNumber} obj\n`));
    const body = new Uint8Array(obj.sizeInBytes());
    obj.copyBytesInto(body, 0);
    push(body);
    push(encoder.encode('\nendobj\n'));
  }
  const xrefAt = offset;
  const lines = ['xref', '0 1', '0000000000 65535 f '];
  for (let i = 0; i < entries.length; ) {
    let j = i;
    while (j + 1 < entries.length && entries[j + 1].num === entries[j].num + 1) j++;
    lines.push(`${entries[i].num} ${j - i + 1}`);
    for (let k = i; k <= j; k++) lines.push(`${String(entries[k].at).padStart(10, '0')} ${String(entries[k].gen).padStart(5, '0')} n `);
    i = j + 1;
  }
  const info = doc.context.trailerInfo;
  const size = Math.max(doc.context.largestObjectNumber, ...entries.map((e) => e.num)) + 1;
  const trailer = [`/Size ${size}`, `/Root ${String(info.Root)}`, `/Prev ${prev}`];
  if (info.Info) trailer.push(`/Info ${String(info.Info)}`);
  if (info.ID) trailer.push(`/ID ${String(info.ID)}`);
  lines.push('trailer', `<< ${trailer.join(' ')} >>`, 'startxref', String(xrefAt), '%%EOF', '');
  push(encoder.encode(lines.join('\n')));
  const out = new Uint8Array(offset);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
