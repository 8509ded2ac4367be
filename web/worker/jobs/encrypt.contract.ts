/** Contract of the job `encrypt` (bytes, user password, owner password, permission bits): the document protected with AES-256. */
import { jobContract } from '../../engine/jobs/protocol';

export const encryptJob = jobContract<[bytes: Uint8Array, userPassword: string, ownerPassword: string, permissions: number], Uint8Array>('encrypt');
