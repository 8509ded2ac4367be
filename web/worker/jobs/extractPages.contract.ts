/** Contract of the job `extractPages` (bytes, indexes): a new document with copies of the pages, in that order. */
import { jobContract } from '../../engine/jobs/protocol';

export const extractPagesJob = jobContract<[bytes: Uint8Array, indexes: number[]], Uint8Array>('extractPages');
