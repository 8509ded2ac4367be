/** Installs the matcher behind every document view's `search` and `searchPattern`. */
import { setTextSearchEngine } from '../../engine/view/DocumentView';
import { searchDocument, searchPatternDocument } from './searchDocument';

export function installTextSearch(): void {
  setTextSearchEngine({
    search: (view, query, options) => searchDocument(view, query, options),
    searchPattern: (view, pattern, signal) => searchPatternDocument(view, pattern, signal),
  });
}
