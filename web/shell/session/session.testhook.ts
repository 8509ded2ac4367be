/** End-to-end hook: drives document sessions of the running application. */
import { PDFDocument } from 'pdf-lib';
import { commitBytes, getSession, isDirty, undo } from './session';
import { useSessionStore } from './store';

export function install(target: Record<string, unknown>): void {
  target.session = {
    /** Appends a blank page as one committed change. */
    addPage: (fileId: string) =>
      commitBytes(fileId, async (base) => {
        const doc = await PDFDocument.load(base, { updateMetadata: false });
        doc.addPage([300, 300]);
        return doc.save();
      }),
    /** A transform that fails. */
    failChange: (fileId: string, message: string) =>
      commitBytes(fileId, async () => {
        throw new Error(message);
      }),
    undo: (fileId: string) => undo(fileId),
    isDirty,
    has: (fileId: string) => getSession(fileId) !== undefined,
    fileIds: () => Object.keys(useSessionStore.getState().sessions),
    pastLength: (fileId: string) => getSession(fileId)?.past.length ?? -1,
  };
}
