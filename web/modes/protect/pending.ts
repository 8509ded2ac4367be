/**
 * Protection chosen in Protect mode and not saved yet: kept in the document's session, marking it
 * unsaved, and applied when the document is written (save, copies). It is never put in the draft:
 * a password must not be stored unencrypted, so after a restart the choice is made again.
 */
import { engineMessages, setEncryption } from '../../engine/core';
import { configurePdfiumFromAssets } from '../../engine/pdfium/wasmAsset';
import { registerSessionSlot, type SecuritySettings } from '../../shell/session';

async function encrypt(bytes: Uint8Array, security: SecuritySettings): Promise<Uint8Array> {
  try {
    return await setEncryption(bytes, security);
  } catch (err) {
    // The interface thread's engine loads on first use.
    if (!(err instanceof Error) || err.message !== engineMessages.notConfigured) throw err;
    configurePdfiumFromAssets();
    return setEncryption(bytes, security);
  }
}

export const pendingSecurity = registerSessionSlot<SecuritySettings | null>({
  key: 'protect.security',
  initial: () => null,
  marksDirty: true,
  finish: (bytes, security) => (security ? encrypt(bytes, security) : Promise.resolve(bytes)),
});

/** Sets (or, with null, drops) the protection applied when the document is next written. */
export function setSecurity(fileId: string, security: SecuritySettings | null): void {
  pendingSecurity.set(fileId, () => security);
}
