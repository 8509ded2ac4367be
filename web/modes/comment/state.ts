/** Shared state of Comment mode: tool styles, whether a document can take comments, focus hand-offs. */
import { ensureSession } from '../../shell/session/session';
import { tDocument } from '../../shell/i18n';
import { useAppStore } from '../../shell/state/store';
import { mergeToolStyle } from '../../shell/state/toolStyles';
import type { ToolStyle } from '../../shell/state/types';
import { isLockedBytes } from './io';

/** A tool's style: the base style, the tool's own defaults and what the user changed. */
export function styleOf(styles: Record<string, Partial<ToolStyle>>, tool: string): ToolStyle {
  return mergeToolStyle(tool, styles[tool]);
}

export function currentStyle(tool: string): ToolStyle {
  return styleOf(useAppStore.getState().toolStyles, tool);
}

/**
 * Whether comments can be added to the document: an encrypted document cannot be written until
 * its protection is removed, which is said in a toast.
 */
export async function canComment(fileId: string): Promise<boolean> {
  // The session may still be loading (a document just opened): the mark waits for it rather than vanishing.
  const s = await ensureSession(fileId).catch(() => null);
  if (!s) {
    useAppStore.getState().showToast(tDocument('doc.missing'));
    return false;
  }
  if (await isLockedBytes(s.base)) {
    useAppStore.getState().showToast(tDocument('security.encryptedEdit'));
    return false;
  }
  return true;
}

let focusFor: string | null = null;

/** Asks the inspector to put the caret into this record's comment field when it shows the record. */
export function focusCommentField(id: string): void {
  focusFor = id;
}

/** Whether the comment field of this record should take the focus (asked once). */
export function takeCommentFocus(id: string): boolean {
  if (focusFor !== id) return false;
  focusFor = null;
  return true;
}
