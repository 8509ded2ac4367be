/**
 * End-to-end hook for find-in-document: runs the document view's `search` and `searchPattern` on a
 * file opened through the view hook and hands the hits back as plain data.
 */
import { getDocument } from '../../engine/view/registry';
import { installTextSearch } from './textSearch';
import type { SearchOptions } from './searchDocument';

function doc(fileId: string) {
  const d = getDocument(fileId);
  if (!d) throw new Error(`${fileId} is not ready`);
  return d;
}

export function install(target: Record<string, unknown>): void {
  installTextSearch();
  target.search = {
    run: (fileId: string, query: string, options: Omit<SearchOptions, 'signal' | 'onPage'> = {}) => doc(fileId).search(query, options),
    pattern: (fileId: string, source: string, flags = '') => doc(fileId).searchPattern(new RegExp(source, flags)),
    /** Time to find every hit, and how many there are. */
    async timed(fileId: string, query: string) {
      const start = performance.now();
      const hits = await doc(fileId).search(query, {});
      return { ms: performance.now() - start, count: hits.length };
    },
  };
}
