/** End-to-end hook: Edit mode in the test build — the active tab, its selection and the document bytes. */
import { activeTabSummary, base64 } from '../../shell/testing/hookKit';
import { readPageObjects } from '../../engine/pdfium/content';
import { getSession } from '../../shell/session/session';
import { installViewer } from '../../viewer/install';
import { installEdit } from './install';
import { pageContent } from './pageModel';
import { editStateOf, liveSelection, selectionKey } from './state';


export function install(target: Record<string, unknown>): void {
  installViewer();
  installEdit();
  target.edit = {
    active: activeTabSummary,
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
