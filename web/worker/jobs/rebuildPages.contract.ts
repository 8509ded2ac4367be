/** Contract of the job `rebuildPages` (bytes, plan): the document whose pages are exactly the plan's, in order. */
import type { PagePlan } from '../../engine/core';
import { jobContract } from '../../engine/jobs/protocol';

export const rebuildPagesJob = jobContract<[bytes: Uint8Array, plan: PagePlan], Uint8Array>('rebuildPages');
