/** End-to-end hook: drives document sessions of the running application. */
import { PDFDocument } from 'pdf-lib';
import { commitBytes, ensureSession, getSession, isDirty, undo } from './session';
import { useSessionStore } from './store';
import { useAppStore } from '../state/store';
import { documentEntry, setBytesSource } from '../../engine/view/registry';
import { getFileBytes } from '../storage';
import { pickAndOpen } from './open';

export function install(target: Record<string, unknown>): void {
  target.session = {
    /** The registry reads documents from their sessions again (other hooks may serve test bytes). */
    useSessionBytes: () => setBytesSource(null),
    /** Appends a blank page as one committed change. */
    addPage: (fileId: string) =>
      commitBytes(fileId, async (base) => {
        const doc = await PDFDocument.load(base, { updateMetadata: false });
        doc.addPage([300, 300]);
        return doc.save();
      }),
    /** A change that keeps the bytes as they are (a new array with the same content). */
    sameBytes: (fileId: string) => commitBytes(fileId, (base) => base.slice()),
    /** A transform that fails. */
    failChange: (fileId: string, message: string) =>
      commitBytes(fileId, async () => {
        throw new Error(message);
      }),
    undo: (fileId: string) => undo(fileId),
    /** The open dialog, as the Open command runs it (tests provide the picker). */
    openWithPicker: () => pickAndOpen(),
    /** Creates the session; resolves with the error's name when that fails. */
    ensure: (fileId: string) => ensureSession(fileId).then(() => 'ok', (e: Error) => `${e.name}: ${e.message}`),
    isDirty,
    has: (fileId: string) => getSession(fileId) !== undefined,
    fileIds: () => Object.keys(useSessionStore.getState().sessions),
    activeFileId: () => {
      const s = useAppStore.getState();
      return s.tabs.find((t) => t.id === s.activeId)?.fileId ?? null;
    },
    /** Registry state and page count of the file. */
    view: (fileId: string) => {
      const e = documentEntry(fileId);
      return {
        state: e.state,
        pages: e.state === 'ready' ? e.doc.numPages : null,
        reason: e.state === 'error' ? e.reason : null,
        incorrect: e.state === 'password' ? e.incorrect : null,
      };
    },
    recentIds: () => useAppStore.getState().recents.map((r) => r.id),
    pastLength: (fileId: string) => getSession(fileId)?.past.length ?? -1,
    /** Size of the file's stored bytes (what was opened or last saved), null when none. */
    storedSize: async (fileId: string) => (await getFileBytes(fileId))?.length ?? null,
    /** Size of the session's base bytes. */
    baseSize: (fileId: string) => getSession(fileId)?.base.length ?? null,
  };
}
