/** Setting, removing and reading a document's encryption with PDFium. */
import { engineMessages } from './errors';
import { modifyDocument, withDocument } from './scope';

export interface EncryptionSettings {
  userPassword?: string;
  ownerPassword?: string;
  permissions: number;
}

/** Encrypts with AES-256 (PDF 2.0) on the next save. */
export function setEncryption(bytes: Uint8Array, settings: EncryptionSettings): Promise<Uint8Array> {
  const user = settings.userPassword ?? '';
  const owner = settings.ownerPassword || user;
  if (!owner && !user) return Promise.reject(new Error(engineMessages.passwordNeeded));
  return modifyDocument(bytes, (s) => {
    if (!s.m.EPDF_SetEncryption(s.doc, user, owner, settings.permissions >>> 0)) {
      throw new Error(engineMessages.setPasswordFailed);
    }
  });
}

/**
 * Writes the document without encryption. Only the permissions (owner) password may do
 * this: a document opened with its open password alone keeps its protection.
 */
export function removeEncryption(bytes: Uint8Array, password: string): Promise<Uint8Array> {
  return modifyDocument(
    bytes,
    (s) => {
      const encrypted = s.m.EPDF_IsEncrypted(s.doc);
      if (encrypted && !s.m.EPDF_IsOwnerUnlocked(s.doc)) throw new Error(engineMessages.removePasswordFailed);
      if (!s.m.EPDF_RemoveEncryption(s.doc)) throw new Error(engineMessages.removePasswordFailed);
    },
    password,
  );
}

export interface SecurityState {
  encrypted: boolean;
  /** Security handler revision; −1 for an unencrypted file. */
  revision: number;
  /** The document's permission bits (P) as an unsigned value. */
  permissions: number;
  ownerUnlocked: boolean;
}

export async function readSecurity(bytes: Uint8Array, password?: string): Promise<SecurityState> {
  const { result } = await withDocument(
    bytes,
    ({ m, doc }) => ({
      encrypted: m.EPDF_IsEncrypted(doc),
      revision: m.FPDF_GetSecurityHandlerRevision(doc),
      permissions: m.FPDF_GetDocPermissions(doc) >>> 0,
      ownerUnlocked: m.EPDF_IsOwnerUnlocked(doc),
    }),
    { password },
  );
  return result;
}
