/**
 * Job `isEncrypted` (bytes): true when the object writer cannot change the document because it is
 * encrypted. Bytes the writer cannot read for any other reason answer false: that failure shows
 * where the bytes are written.
 */
import type { JobContext } from '../../engine/jobs/protocol';
import { isEncryptedError } from '../../engine/pdfium/errors';
import { loadForEdit } from '../../engine/writer/helpers';

export async function isEncrypted(_context: JobContext, bytes: Uint8Array): Promise<boolean> {
  try {
    await loadForEdit(bytes);
    return false;
  } catch (error) {
    return isEncryptedError(error);
  }
}
