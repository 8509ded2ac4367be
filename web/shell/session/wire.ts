/** Connects the document session to the window's storage, central store, registry and engine. */
import { sessionPorts } from './ports';
import { createBlankPdf } from '../../engine/core';
import { runJob } from '../../engine/jobs/client';
import { repairJob } from '../../worker/jobs/repair.contract';
import { connectDocumentRegistry, documentEntry, isDocumentOpen, releaseDocuments, replaceDocument, useRegistryStore } from '../../engine/view/registry';
import { adoptRepairedBytes } from './session';
import { isStoringFile } from './open';
import { draftSlots } from './slots';
import { readSession } from './store';
import {
  hasOpenFilePicker,
  hasSaveFilePicker,
  reviveHandle,
  showOpenFilePicker,
  showSaveFilePicker,
  toStorable,
  type Handle,
} from '../../platform/fileAccess';
import type { FileHandleLike } from './ports';
import { diskFileId, makeId } from '../ids';
import { tDocument } from '../i18n';
import { leaveOutOfStoredTabs, useAppStore } from '../state/store';
import { activateTab, openDocument, updateTab } from '../workspace/actions';
import { updateTab as withTabUpdate } from '../workspace/tabActions';
import { shownBytes } from './session';
import {
  discardDraft,
  getFileBytes,
  getHandle,
  putFileBytes,
  putHandle,
  readDraft,
  scheduleDraft,
  storeBytes,
  writeThroughHandle,
  type StoredFileHandle,
} from '../storage';

let wired = false;

/** Every tab showing the file gets its page count, and its page is kept inside the document. */
function updateTabsFor(fileId: string, pageCount: number): void {
  if (!useAppStore.getState().tabs.some((t) => t.fileId === fileId)) return;
  useAppStore.setState((s) => {
    let next = s;
    for (const tab of s.tabs) {
      if (tab.fileId !== fileId) continue;
      const page = Math.min(Math.max(1, tab.page), Math.max(1, pageCount));
      if (tab.pageCount !== pageCount || tab.page !== page) next = withTabUpdate(next, tab.id, { pageCount, page });
    }
    return next;
  });
}

export function wireSession(): void {
  if (wired) return;
  wired = true;
  const store = () => useAppStore.getState();
  connectDocumentRegistry({
    // The registry shows what the session holds: its base bytes, beside which the overlay draws the
    // annotation records; a file that is gone has none.
    readBytes: async (fileId) => {
      try {
        return await shownBytes(fileId);
      } catch (err) {
        if ((err as { name?: string } | null)?.name === 'MissingFileError') return null;
        throw err;
      }
    },
    pageCountKnown: updateTabsFor,
    invalidFile: (fileId) => store().removeRecent(fileId),
    showError: (message) => store().showToast(message),
    wantsPreview: (fileId) => {
      const recent = store().recents.find((r) => r.id === fileId);
      return !!recent && !recent.thumb;
    },
    storePreview: (fileId, thumb, pageCount) => store().updateRecent(fileId, { thumb, pageCount }),
    // A file the viewer cannot read opens as the engine's repaired copy, said in one line.
    repair: (bytes, password) => runJob(repairJob, [bytes, password]).catch(() => null),
    repaired: (fileId, bytes) => {
      adoptRepairedBytes(fileId, bytes);
      store().showToast(tDocument('doc.repaired'));
    },
  });
  // A tab whose file turned out not to be a PDF keeps its message in this window but is not restored
  // with the session; the failure is stored at once. (A file whose bytes are missing keeps its tab:
  // it tells the user to open the file again.)
  const failedForGood = (fileId: string) => {
    const entry = documentEntry(fileId);
    return entry.state === 'error' && entry.reason === 'invalid';
  };
  // A tab whose newly opened file is still being written waits too: a reload meanwhile would
  // restore it without its bytes.
  leaveOutOfStoredTabs((fileId) => failedForGood(fileId) || isStoringFile(fileId));
  useRegistryStore.subscribe((s, prev) => {
    for (const [fileId, entry] of Object.entries(s.entries)) {
      if (entry === prev.entries[fileId] || !failedForGood(fileId)) continue;
      if (store().tabs.some((tab) => tab.fileId === fileId)) {
        useAppStore.setState({});
        return;
      }
    }
  });
  sessionPorts.storage.wire({
    readDraft: async (fileId) => {
      const d = await readDraft(fileId);
      return d ? { base: d.bytes, annots: (d.annots ?? []) as never[], imported: d.imported, slots: d.slots } : null;
    },
    scheduleDraft: (fileId) =>
      scheduleDraft(fileId, () => {
        const s = readSession(fileId);
        return s ? { dirty: s.dirty, base: s.base, annots: [...s.annots], imported: s.imported, slots: draftSlots(s) } : null;
      }),
    discardDraft: (fileId) => void discardDraft(fileId),
    getFileBytes,
    putFileBytes,
    storeBytes,
    // Desktop handles are kept as plain records and revived into working handles.
    putHandle: (fileId, handle) => putHandle(fileId, toStorable(handle as Handle) as StoredFileHandle),
    getHandle: async (fileId) => {
      const handle = reviveHandle(await getHandle(fileId));
      return handle && handle.kind === 'file' ? (handle as FileHandleLike) : null;
    },
    writeThroughHandle: (handle, bytes) => writeThroughHandle(handle as StoredFileHandle, bytes),
    fileIdOf: diskFileId,
    makeDocId: () => makeId('doc'),
  });
  sessionPorts.workspace.wire({
    showToast: (text) => useAppStore.getState().showToast(text),
    t: (key, values) => tDocument(key, values),
    addRecent: (entry) => useAppStore.getState().addRecent(entry),
    updateRecent: (fileId, partial) => useAppStore.getState().updateRecent(fileId, partial),
    getRecent: (fileId) => useAppStore.getState().recents.find((r) => r.id === fileId) ?? null,
    openDocument: (tab) => openDocument(tab),
    activateFile: (fileId) => {
      const tab = useAppStore.getState().tabs.find((t) => t.fileId === fileId);
      if (!tab) return false;
      activateTab(tab.id);
      return true;
    },
    isFileShown: (fileId) => useAppStore.getState().tabs.some((t) => t.fileId === fileId),
    shownFiles: () => useAppStore.getState().tabs.flatMap((t) => (t.fileId === null ? [] : [t.fileId])),
    // The session is stored again, now with the file's tab.
    fileStored: (fileId) => {
      if (useAppStore.getState().tabs.some((t) => t.fileId === fileId)) useAppStore.setState({});
    },
    setTabsFileSize: (fileId, size) => {
      for (const tab of useAppStore.getState().tabs) if (tab.fileId === fileId) updateTab(tab.id, { fileSize: size });
    },
  });
  sessionPorts.documents.wire({
    replaceDocument: async (fileId, bytes) => void (await replaceDocument(fileId, bytes)),
    isDocumentOpen,
    releaseViews: (keep) => releaseDocuments(keep),
  });
  sessionPorts.engine.wire({
    createBlankPdf: (title) => createBlankPdf(1, 'A4', title),
  });
  sessionPorts.pickers.wire({
    fileInput: () => (typeof document === 'undefined' ? null : (document.getElementById('pagora-file-input') as HTMLInputElement | null)),
    showOpenFilePicker: hasOpenFilePicker() ? (options) => showOpenFilePicker(options as never) : undefined,
    showSaveFilePicker: hasSaveFilePicker() ? (options) => showSaveFilePicker(options as never) : undefined,
  });
}
