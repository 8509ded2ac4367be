/** Contract of the job `isEncrypted` (bytes): whether the object writer refuses the bytes because they are encrypted. */
import { jobContract } from '../../engine/jobs/protocol';

export const isEncryptedJob = jobContract<[bytes: Uint8Array], boolean>('isEncrypted');
