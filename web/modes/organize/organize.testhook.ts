/** End-to-end hook: Organize mode in the test build, the grid's page selection and the document bytes. */
import { activeTabSummary, base64 } from '../../shell/testing/hookKit';
import { annotationIo, registerAnnotationIo } from '../../shell/session/annotationIo';
import { commitAnnots, getSession } from '../../shell/session/session';
import { installViewer } from '../../viewer/install';
import { installOrganize } from './install';
import { selectionOf } from './selection';


export function install(target: Record<string, unknown>): void {
  installViewer();
  installOrganize();
  target.organize = {
    active: activeTabSummary,
    selection: (tabId: string) => selectionOf(tabId),
    /**
     * Adds a pending annotation record on a page. Without comment mode in the build, a writer that
     * leaves the bytes as they are stands in, so the document still displays.
     */
    addAnnot: (fileId: string, id: string, page: number) => {
      if (!annotationIo()) registerAnnotationIo({ importAnnots: async () => null, writeAnnots: async (base) => base });
      commitAnnots(fileId, (list) => [...list, { id, page, kind: 'note' }]);
    },
    annots: (fileId: string) => (getSession(fileId)?.annots ?? []).map((a) => `${a.id}@${a.page}`),
    /** The session's current bytes (base64), or null without a session. */
    bytes: (fileId: string) => {
      const s = getSession(fileId);
      return s ? base64(s.base) : null;
    },
  };
}
