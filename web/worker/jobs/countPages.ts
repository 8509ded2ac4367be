/** Job `countPages` (bytes): the number of pages. */
import { countPages as count } from '../../engine/core';
import type { JobContext } from '../../engine/jobs/protocol';

export function countPages(_context: JobContext, bytes: Uint8Array): Promise<number> {
  return count(bytes);
}
