/** End-to-end hook: Comment mode in the test build, the session's records and the written bytes. */
import { activeTabSummary, base64 } from '../../shell/testing/hookKit';
import { ensureImported, getSession, workingBytes } from '../../shell/session/session';
import { installComment } from './install';
import { commentAnnotationIo } from './io';


export function install(target: Record<string, unknown>): void {
  installComment();
  target.comment = {
    active: activeTabSummary,
    /** The session's records (plain data), or null without a session. */
    records: (fileId: string) => (getSession(fileId)?.annots as unknown[] | undefined) ?? null,
    state: (fileId: string) => {
      const s = getSession(fileId);
      return s ? { imported: s.imported, importing: s.importing, selectedId: s.selectedId, past: s.past.length, future: s.future.length, dirty: s.dirty, hidden: s.hideComments } : null;
    },
    /** The bytes with the records written in (base64). */
    workingBytes: async (fileId: string) => base64(await workingBytes(fileId)),
    /** Milliseconds taken by the import of the document's own annotations, and the records made. */
    timeImport: async (fileId: string) => {
      const t = performance.now();
      await ensureImported(fileId);
      return { ms: performance.now() - t, records: getSession(fileId)?.annots.length ?? 0 };
    },
    /** Milliseconds taken by the write of every record into the bytes. */
    timeWrite: async (fileId: string) => {
      const t = performance.now();
      const bytes = await workingBytes(fileId);
      return { ms: performance.now() - t, size: bytes.length };
    },
    /** The import and the write alone, without the interface's response: milliseconds each. */
    timeIo: async (fileId: string) => {
      const base = getSession(fileId)!.base;
      let t = performance.now();
      const found = await commentAnnotationIo.importAnnots(fileId, base);
      const importMs = performance.now() - t;
      t = performance.now();
      await commentAnnotationIo.writeAnnots(found!.base, found!.records);
      return { importMs, writeMs: performance.now() - t };
    },
    /** The session's base bytes (base64). */
    baseBytes: (fileId: string) => {
      const s = getSession(fileId);
      return s ? base64(s.base) : null;
    },
  };
}
