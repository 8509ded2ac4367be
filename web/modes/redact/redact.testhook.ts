/** End-to-end hook: Redact and Protect modes in the test build, the marks and the document bytes. */
import { activeTabSummary, base64 } from '../../shell/testing/hookKit';
import { getSession } from '../../shell/session/session';
import { pendingSecurity } from '../protect/pending';
import { installViewer } from '../../viewer/install';
import { installProtect } from '../protect/install';
import { installRedact } from './install';
import { marksOf } from './marks';


export function install(target: Record<string, unknown>): void {
  installViewer();
  installRedact();
  installProtect();
  target.redact = {
    active: activeTabSummary,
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
