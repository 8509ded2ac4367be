/**
 * The workspace commands that open, save, undo and close documents. The workspace binds them to
 * its shortcuts, menus, palette and title bar.
 */
import { engineMessages } from '../../engine/pdfium/errors';
import { useAppStore } from '../state/store';
import { activateTab, closeTabsNow } from '../workspace/actions';
import { workspace, logFailure } from './ports';
import { pdfName } from './history';
import { exportCopy, newBlankDocument, pickAndOpen } from './open';
import { discardSession, isDirty, redo as redoSession, saveSession, undo as undoSession } from './session';
import type { SaveResult } from './types';
import { wireSession } from './wire';

// The commands are the application's way in: connect the session to the window's services.
wireSession();

/** Called after every successful save (the cloud library uploads the new version from here). */
export type AfterSave = (fileId: string, result: Exclude<SaveResult, false>) => void | Promise<void>;
const afterSave = new Set<AfterSave>();

export function onDocumentSaved(listener: AfterSave): () => void {
  afterSave.add(listener);
  return () => afterSave.delete(listener);
}

function activeTab() {
  const s = useAppStore.getState();
  return s.tabs.find((t) => t.id === s.activeId) ?? null;
}

function activeFile(): string | null {
  return activeTab()?.fileId ?? null;
}

export function openFile(): void {
  void pickAndOpen();
}

export function newBlank(): void {
  newBlankDocument(workspace().t('tab.untitled')).catch((err) => workspace().showToast(err instanceof Error ? err.message : String(err)));
}

/** Saves a file and reports the result; returns the result for callers that continue (close after save). */
export async function saveFile(fileId: string): Promise<SaveResult> {
  let failure: unknown;
  const result = await saveSession(fileId, (err) => (failure = err));
  if (result === 'disk') workspace().showToast(workspace().t('save.savedDisk'));
  else if (result === 'library') workspace().showToast(workspace().t('save.savedLibrary'));
  // A pending password that cannot be applied says so: the document was not written.
  else if (failure instanceof Error && failure.message === engineMessages.setPasswordFailed) workspace().showToast(failure.message);
  else workspace().showToast(workspace().t('save.failed'));
  if (result) {
    for (const listener of afterSave) {
      try {
        await listener(fileId, result);
      } catch (err) {
        logFailure('after-save step failed', err);
      }
    }
  }
  return result;
}

export function save(): void {
  const fileId = activeFile();
  if (fileId) void saveFile(fileId);
}

export function saveCopy(): void {
  const tab = activeTab();
  if (!tab?.fileId) return;
  void exportCopy(tab.fileId, pdfName(tab.title)).then((ok) => {
    if (ok) workspace().showToast(workspace().t('save.copySaved'));
  });
}

export function undo(): void {
  const fileId = activeFile();
  if (fileId) void undoSession(fileId);
}

export function redo(): void {
  const fileId = activeFile();
  if (fileId) void redoSession(fileId);
}

/**
 * Closes one tab; when no other tab shows its file and the document has unsaved changes, the tab
 * is activated and the save prompt opens instead.
 */
export function requestCloseTab(tabId: string): void {
  const s = useAppStore.getState();
  const tab = s.tabs.find((t) => t.id === tabId);
  if (!tab) return;
  const shared = tab.fileId !== null && s.tabs.some((t) => t.id !== tabId && t.fileId === tab.fileId);
  if (tab.fileId !== null && !shared && isDirty(tab.fileId)) {
    activateTab(tabId);
    useAppStore.getState().setUi({ closeConfirmTabId: tabId });
    return;
  }
  closeTabNow(tabId);
}

export function closeActive(): void {
  const tab = activeTab();
  if (tab) requestCloseTab(tab.id);
}

function closeTabNow(tabId: string): void {
  closeTabsNow([tabId]);
}

/** "Don't Save": the document reverts to its last stored bytes and the tab closes. */
export function closeWithoutSaving(tabId: string): void {
  const tab = useAppStore.getState().tabs.find((t) => t.id === tabId);
  if (tab?.fileId) discardSession(tab.fileId);
  useAppStore.getState().setUi({ closeConfirmTabId: null });
  closeTabNow(tabId);
}

/** "Save": closes the tab once the document is saved; a failed save keeps it open. */
export async function saveAndClose(tabId: string): Promise<boolean> {
  const tab = useAppStore.getState().tabs.find((t) => t.id === tabId);
  if (!tab?.fileId) return false;
  const result = await saveFile(tab.fileId);
  if (!result) return false;
  useAppStore.getState().setUi({ closeConfirmTabId: null });
  closeTabNow(tabId);
  return true;
}

export function cancelClose(): void {
  useAppStore.getState().setUi({ closeConfirmTabId: null });
}
