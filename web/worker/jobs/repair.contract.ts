/** Contract of the job `repair` (bytes, password): the document written anew by the engine. */
import { jobContract } from '../../engine/jobs/protocol';

export const repairJob = jobContract<[bytes: Uint8Array, password?: string], Uint8Array>('repair');
