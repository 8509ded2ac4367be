/** End-to-end hooks of the memory tests: what a document view holds, and whether it let go. */
import type { DocumentView } from './DocumentView';
import { getDocument, useRegistryStore } from './registry';

let watched: DocumentView | null = null;

export function install(target: Record<string, unknown>): void {
  target.memory = {
    /** Keeps a reference to the file's current view, to ask later whether it was let go. */
    watch(fileId: string) {
      watched = getDocument(fileId) ?? null;
      return watched !== null;
    },
    watched() {
      if (!watched) return null;
      return { destroyed: watched.isDestroyed, libraryDestroyed: watched.pdf.loadingTask.destroyed, caches: watched.cacheStats() };
    },
    entries: () => Object.keys(useRegistryStore.getState().entries),
    caches: (fileId: string) => getDocument(fileId)?.cacheStats() ?? null,
    /** Reads the text of pages 1..n and draws their thumbnails, filling the caches. */
    async fill(fileId: string, n: number) {
      const doc = getDocument(fileId);
      if (!doc) throw new Error(`${fileId} is not ready`);
      for (let p = 1; p <= Math.min(n, doc.numPages); p++) {
        await doc.text(p);
        await doc.thumbnail(p, 112);
      }
      return doc.cacheStats();
    },
    drawsOffThread: (fileId: string) => getDocument(fileId)?.drawsOffThread() ?? null,
    release: (fileId: string) => {
      getDocument(fileId)?.release();
      return getDocument(fileId)?.cacheStats() ?? null;
    },
  };
}
