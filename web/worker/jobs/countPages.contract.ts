/** Contract of the job `countPages` (bytes): the number of pages. */
import { jobContract } from '../../engine/jobs/protocol';

export const countPagesJob = jobContract<[bytes: Uint8Array], number>('countPages');
