/** Job `rebuildPages` (bytes, plan): the document whose pages are exactly the plan's, in order. */
import { rebuildPages as rebuild, type PagePlan } from '../../engine/core';
import type { JobContext } from '../../engine/jobs/protocol';

export function rebuildPages(_context: JobContext, bytes: Uint8Array, plan: PagePlan): Promise<Uint8Array> {
  return rebuild(bytes, plan);
}
