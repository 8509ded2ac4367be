/** Contract of the job `splitDocument` (bytes, parts): one new document per non-empty part. */
import { jobContract } from '../../engine/jobs/protocol';

export const splitDocumentJob = jobContract<[bytes: Uint8Array, parts: number[][]], Uint8Array[]>('splitDocument');
