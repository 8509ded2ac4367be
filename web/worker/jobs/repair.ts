/**
 * Job `repair` (bytes, password): the document written anew by the engine, which rebuilds a
 * damaged cross-reference table from the objects themselves. Fails with the engine's errors when
 * even the engine cannot read it, and as not valid when it finds no page.
 */
import { InvalidPdfError } from '../../engine/pdfium/errors';
import type { JobContext } from '../../engine/jobs/protocol';
import { withDocument } from '../../engine/pdfium/scope';

export async function repair(_context: JobContext, bytes: Uint8Array, password?: string): Promise<Uint8Array> {
  const { result: pages, bytes: out } = await withDocument(bytes, (s) => s.pageCount, { password, save: (count) => count > 0 });
  if (!pages || !out) throw new InvalidPdfError();
  return out;
}
