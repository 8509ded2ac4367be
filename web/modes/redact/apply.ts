/** Applying the marks and sanitizing: byte changes committed through the document session. */
import { applyRedactionMarks, isPasswordError, sanitizeDocument, SANITIZE_CATEGORIES, type SanitizeChoice } from '../../engine/core';
import { tDocument } from '../../shell/i18n';
import { commitBytes, ensureSession, setRedactions } from '../../shell/session';
import { useAppStore } from '../../shell/state/store';
import { bundledFonts } from './fonts';
import { engineMarks, marksOf, type Mark } from './marks';

/**
 * A document that needs a password to open cannot be changed here either: the remedy is the same
 * as for one the writer refuses, so the session shows the same message.
 */
async function unlessLocked<T>(work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    if (isPasswordError(error)) throw Object.assign(new Error('encrypted'), { name: 'EncryptedPDFError' });
    throw error;
  }
}

/**
 * Applies the file's marks in one commit (one undo step): on success the applied marks are cleared
 * and "{n} areas redacted" shows; on failure the session shows why and the marks stay.
 */
export async function applyMarks(fileId: string, color: string, overlayText: string, marks: readonly Mark[] = marksOf(fileId)): Promise<boolean> {
  if (marks.length === 0) return false;
  const ok = await commitBytes(fileId, (base) => unlessLocked(() => applyRedactionMarks(base, engineMarks(marks, color, overlayText), { fonts: bundledFonts })));
  if (!ok) return false;
  const applied = new Set(marks.map((m) => m.id));
  setRedactions(fileId, (list) => list.filter((m) => !applied.has(m.id)));
  useAppStore.getState().showToast(tDocument('redact.applied', { n: marks.length }));
  return true;
}

/** Sanitizes with the chosen categories; returns the number of items removed, or null on failure. */
export async function sanitizeFile(fileId: string, choice: SanitizeChoice): Promise<number | null> {
  let removed = 0;
  try {
    await ensureSession(fileId);
  } catch {
    // the commit below reports the missing document
  }
  const ok = await commitBytes(fileId, async (base) => {
    const result = await sanitizeDocument(base, choice);
    removed = SANITIZE_CATEGORIES.reduce((sum, c) => sum + result.report.removed[c], 0);
    return result.bytes;
  });
  if (!ok) return null;
  useAppStore.getState().showToast(tDocument('sanitize.done', { n: removed }));
  return removed;
}
