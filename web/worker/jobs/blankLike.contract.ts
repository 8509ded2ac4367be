/** Contract of the job `blankLike` (bytes, index): a blank plan entry the size of page `index` as displayed. */
import type { PlanEntry } from '../../engine/core';
import { jobContract } from '../../engine/jobs/protocol';

export const blankLikeJob = jobContract<[bytes: Uint8Array, index: number], PlanEntry>('blankLike');
