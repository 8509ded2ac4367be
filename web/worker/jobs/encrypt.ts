/** Job `encrypt` (bytes, user password, owner password, permission bits): the document protected with AES-256. */
import { setEncryption } from '../../engine/core';
import type { JobContext } from '../../engine/jobs/protocol';

export function encrypt(_context: JobContext, bytes: Uint8Array, userPassword: string, ownerPassword: string, permissions: number): Promise<Uint8Array> {
  return setEncryption(bytes, { userPassword, ownerPassword, permissions });
}
