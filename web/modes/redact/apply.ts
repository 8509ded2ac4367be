/** Applying the marks and sanitizing: byte changes committed through the document session. */
import { annotationBounds, type AnnotationRecord } from '../../engine/annotations';
import { applyRedactionMarks, isPasswordError, sanitizeDocument, SANITIZE_CATEGORIES, type SanitizeChoice } from '../../engine/core';
import type { AnnotRecord } from '../../shell/session';
import { tDocument } from '../../shell/i18n';
import { commitBytes, ensureSession } from '../../shell/session';
import { useAppStore } from '../../shell/state/store';
import { bundledFonts } from './fonts';
import { dropMarks, engineMarks, marksOf, type Mark } from './marks';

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

/** Whether a comment record stays clear of every mark on its page (one whose shape cannot be told stays). */
export function clearOfMarks(marks: readonly Mark[]): (record: AnnotRecord) => boolean {
  return (record) => {
    let box: number[];
    try {
      box = annotationBounds(record as unknown as AnnotationRecord);
    } catch {
      return true;
    }
    return !marks.some((m) => m.page === record.page && box[0] < m.rect[2] && box[2] > m.rect[0] && box[1] < m.rect[3] && box[3] > m.rect[1]);
  };
}

/**
 * Applies the file's marks in one commit (one undo step): on success the applied marks are cleared
 * and "{n} areas redacted" shows; on failure the session shows why and the marks stay. Comments kept
 * beside the document that meet a mark go in the same step, as the document's own annotations do:
 * otherwise they would be written back, over the removed content, when the file is saved.
 */
export async function applyMarks(fileId: string, color: string, overlayText: string, marks: readonly Mark[] = marksOf(fileId)): Promise<boolean> {
  if (marks.length === 0) return false;
  const ok = await commitBytes(
    fileId,
    (base) => unlessLocked(() => applyRedactionMarks(base, engineMarks(marks, color, overlayText), { fonts: bundledFonts })),
    undefined,
    clearOfMarks(marks),
  );
  if (!ok) return false;
  dropMarks(fileId, new Set(marks.map((m) => m.id)));
  useAppStore.getState().showToast(tDocument('redact.applied', { n: marks.length }));
  return true;
}

/**
 * Sanitizes with the chosen categories; returns the number of items removed, or null on failure.
 * With "Comments and markup", the comments kept beside the document go too (each counted), or the
 * next save would write them back.
 */
export async function sanitizeFile(fileId: string, choice: SanitizeChoice): Promise<number | null> {
  let removed = 0;
  try {
    await ensureSession(fileId);
  } catch {
    // the commit below reports the missing document
  }
  const dropComments = choice.comments !== false;
  const ok = await commitBytes(
    fileId,
    async (base) => {
      const result = await sanitizeDocument(base, choice);
      removed = SANITIZE_CATEGORIES.reduce((sum, c) => sum + result.report.removed[c], 0);
      return result.bytes;
    },
    undefined,
    dropComments
      ? () => {
          removed++;
          return false;
        }
      : undefined,
  );
  if (!ok) return null;
  useAppStore.getState().showToast(tDocument('sanitize.done', { n: removed }));
  return removed;
}
