/** Document sessions: opening, changing, undoing, saving and closing documents. */
import { wireSession } from './wire';

wireSession();

export * from './types';
export {
  MissingFileError,
  ensureSession,
  getSession,
  useSession,
  isDirty,
  commitAnnots,
  updateAnnot,
  deleteAnnots,
  selectAnnot,
  setHideComments,
  commitBytes,
  undo,
  redo,
  useHistory,
  ensureImported,
  workingBytes,
  finalBytes,
  finishCopy,
  replaceWithFinal,
  saveSession,
  discardSession,
  releaseSessions,
  HISTORY_LIMIT,
} from './session';
export {
  openFiles,
  pickAndOpen,
  openDropped,
  newBlankDocument,
  openMadeDocument,
  openBytesAs,
  openRecent,
  openLaunchFiles,
  downloadBytes,
  chooseFiles,
  exportCopy,
  type OpenItem,
} from './open';
export { registerSessionSlot, type SessionSlot, type SlotHandle } from './slots';
export { registerAnnotationIo, type AnnotationIo, type ImportedAnnots } from './annotationIo';
export { useSessionStore } from './store';
export * as sessionCommands from './commands';
export { onDocumentSaved, requestCloseTab, saveFile } from './commands';
export { PasswordForm, LoadFailure, HistoryButtons } from './ui';
