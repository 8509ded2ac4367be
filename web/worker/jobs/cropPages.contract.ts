/** Contract of the job `cropPages` (bytes, indexes, margins in points): the listed pages' crop boxes moved in. */
import type { CropMargins } from '../../engine/core';
import { jobContract } from '../../engine/jobs/protocol';

export const cropPagesJob = jobContract<[bytes: Uint8Array, indexes: number[], margins: CropMargins], Uint8Array>('cropPages');
