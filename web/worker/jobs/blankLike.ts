/** Job `blankLike` (bytes, index): a blank plan entry the size of page `index` as displayed (A4 when unreadable). */
import { blankLike as blank, type PlanEntry } from '../../engine/core';
import type { JobContext } from '../../engine/jobs/protocol';

export function blankLike(_context: JobContext, bytes: Uint8Array, index: number): Promise<PlanEntry> {
  return blank(bytes, index);
}
