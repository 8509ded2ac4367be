/** Contract of the job `rotatePages` (bytes, indexes, delta): the listed pages turned by delta degrees. */
import { jobContract } from '../../engine/jobs/protocol';

export const rotatePagesJob = jobContract<[bytes: Uint8Array, indexes: number[], delta: number], Uint8Array>('rotatePages');
