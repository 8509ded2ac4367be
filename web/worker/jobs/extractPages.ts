/** Job `extractPages` (bytes, indexes): a new document with copies of the pages, in that order. */
import { extractPages as extract } from '../../engine/core';
import type { JobContext } from '../../engine/jobs/protocol';

export function extractPages(_context: JobContext, bytes: Uint8Array, indexes: number[]): Promise<Uint8Array> {
  return extract(bytes, indexes);
}
