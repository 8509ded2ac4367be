/** End-to-end hook: Redact and Protect modes in the test build, the marks and the document bytes. */
import { getSession } from '../../shell/session/session';
import { pendingSecurity } from '../protect/pending';
import { useAppStore } from '../../shell/state/store';
import { installViewer } from '../../viewer/install';
import { installProtect } from '../protect/install';
import { installRedact } from './install';
import { marksOf } from './marks';

function base64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export function install(target: Record<string, unknown>): void {
  installViewer();
  installRedact();
  installProtect();
  target.redact = {
    active: () => {
      const s = useAppStore.getState();
      const tab = s.tabs.find((t) => t.id === s.activeId);
      return tab ? { id: tab.id, fileId: tab.fileId, title: tab.title, mode: tab.mode, tool: tab.tool, page: tab.page } : null;
    },
    marks: (fileId: string) => marksOf(fileId).map(({ page, rect, label }) => ({ page, rect, label: label ?? null })),
    /** The session's current bytes (base64), or null without a session. */
    bytes: (fileId: string) => {
      const s = getSession(fileId);
      return s ? base64(s.base) : null;
    },
    security: (fileId: string) => pendingSecurity.get(fileId),
    dirty: (fileId: string) => getSession(fileId)?.dirty ?? null,
    pastLength: (fileId: string) => getSession(fileId)?.past.length ?? -1,
  };
}
