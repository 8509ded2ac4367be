/** End-to-end hook: Edit mode in the test build — the active tab, its selection and the document bytes. */
import { readPageObjects } from '../../engine/pdfium/content';
import { getSession } from '../../shell/session/session';
import { useAppStore } from '../../shell/state/store';
import { installViewer } from '../../viewer/install';
import { installEdit } from './install';
import { pageContent } from './pageModel';
import { editStateOf, liveSelection, selectionKey } from './state';

function base64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export function install(target: Record<string, unknown>): void {
  installViewer();
  installEdit();
  target.edit = {
    active: () => {
      const s = useAppStore.getState();
      const tab = s.tabs.find((t) => t.id === s.activeId);
      return tab ? { id: tab.id, fileId: tab.fileId, title: tab.title, mode: tab.mode, tool: tab.tool, page: tab.page } : null;
    },
    /** The key of the tab's live selection ("t1:0,1", "i1:4", "l1:12R"), or null. */
    selection: (tabId: string, fileId: string) => {
      const s = liveSelection(editStateOf(tabId), getSession(fileId)?.base);
      return s ? selectionKey(s) : null;
    },
    busy: (tabId: string) => editStateOf(tabId).busy,
    /** The session's current bytes (base64), or null without a session. */
    bytes: (fileId: string) => {
      const s = getSession(fileId);
      return s ? base64(s.base) : null;
    },
    /** The pictures of a page (1-based) of the current bytes: index, bounds and pixel size. */
    images: async (fileId: string, page: number) => {
      const s = getSession(fileId);
      return s ? (await readPageObjects(s.base, page - 1)).images : null;
    },
    /** The text lines of a page (1-based) of the current bytes. */
    lines: async (fileId: string, page: number) => {
      const s = getSession(fileId);
      return s ? (await pageContent(s.base, page - 1)).lines : null;
    },
    history: (fileId: string) => {
      const s = getSession(fileId);
      return s ? { past: s.past.length, future: s.future.length, dirty: s.dirty } : null;
    },
  };
}
