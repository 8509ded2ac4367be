/** End-to-end hook: the document bytes a tab's session holds, and the stored Digital IDs. */
import { activeTabSummary, base64 } from '../../../shell/testing/hookKit';
import { getSession } from '../../../shell/session';
import { idbAllValues } from '../../../shell/storage';
import { useIdStore, type IdRecord } from './ids';
import { usePlacementStore } from './placement';


export function install(target: Record<string, unknown>): void {
  target.sign = {
    active: activeTabSummary,
    /** The session's base bytes (base64), or null without a session. */
    bytes: (fileId: string) => {
      const s = getSession(fileId);
      return s ? base64(s.base) : null;
    },
    dirty: (fileId: string) => getSession(fileId)?.dirty ?? null,
    pastLength: (fileId: string) => getSession(fileId)?.past.length ?? -1,
    annots: (fileId: string) => getSession(fileId)?.annots.length ?? -1,
    idNames: () => (useIdStore.getState().ids ?? []).map((r) => r.info.name),
    /** The names of the IDs in the application database, oldest first. */
    storedIdNames: async () =>
      (await idbAllValues<'ids', IdRecord>('ids')).sort((a, b) => a.addedAt - b.addedAt).map((r) => r.info.name),
    placing: () => usePlacementStore.getState().request?.kind ?? null,
    busy: () => usePlacementStore.getState().busyTab !== null,
  };
}
