/**
 * The find logic behind a tab's Search pane and the find commands: the 250 ms pause after typing,
 * one running search per tab (aborted by the next change), progress publishing, and going to a
 * hit. It talks to the store, the document and the page view only through the hooks it is given,
 * so it is tested without them.
 */
import type { SearchHit, SearchState } from '../../shell/state/types';
import type { SearchOptions } from './searchDocument';

/** What a search needs of the tab's document view. */
export interface SearchableDocument {
  numPages: number;
  search(query: string, options: SearchOptions): Promise<SearchHit[]>;
}

export interface SearchRunnerHooks {
  getState(tabId: string): SearchState;
  setState(tabId: string, partial: Partial<SearchState>): void;
  /** The tab's document view when it is ready. */
  getDocument(tabId: string): SearchableDocument | null;
  /** Shows a page of the tab; `top` is a PDF-space y, or null for the page alone. */
  navigate(tabId: string, page: number, top: number | null): void;
  /** Reports a search that failed (the pane shows it); never called for cancellation. */
  onError?(tabId: string, error: Error): void;
  /** Milliseconds clock for spacing progress updates (defaults to `performance.now`). */
  now?(): number;
}

export const SEARCH_DELAY_MS = 250;
/** Pages between two progress updates when no page had hits. */
export const PROGRESS_EVERY = 15;
/**
 * Least time between two progress updates, so a word found on every page does not re-render the
 * pane, the page overlays and the store's subscribers once per page; the first hits show at once.
 */
export const PROGRESS_MIN_MS = 250;
/** Space left above a hit when it is scrolled into view, in points. */
export const HIT_MARGIN = 36;

interface TabRun {
  timer: ReturnType<typeof setTimeout> | null;
  controller: AbortController | null;
  /** The document the current results come from. */
  searched: SearchableDocument | null;
}

function isAbort(error: unknown): boolean {
  return error instanceof Error && error.name === 'AbortError';
}

/** The PDF-space y to show at the top of the view for a hit, or null when it has no rectangles. */
export function hitTop(hit: SearchHit): number | null {
  if (hit.rects.length === 0) return null;
  return Math.max(...hit.rects.map((r) => r[3])) + HIT_MARGIN;
}

export function createSearchRunner(hooks: SearchRunnerHooks) {
  const runs = new Map<string, TabRun>();
  const now = hooks.now ?? (() => performance.now());

  const runOf = (tabId: string): TabRun => {
    let run = runs.get(tabId);
    if (!run) runs.set(tabId, (run = { timer: null, controller: null, searched: null }));
    return run;
  };

  function abortRunning(tabId: string): void {
    const run = runs.get(tabId);
    run?.controller?.abort();
    if (run) run.controller = null;
  }

  function goToHit(tabId: string, index: number): void {
    const { hits } = hooks.getState(tabId);
    if (hits.length === 0) return;
    const active = ((index % hits.length) + hits.length) % hits.length;
    hooks.setState(tabId, { active });
    const hit = hits[active];
    hooks.navigate(tabId, hit.page, hitTop(hit));
  }

  /** Runs the search for `text` now (the pane calls this 250 ms after the last change). */
  async function run(tabId: string, text: string): Promise<void> {
    const state = hooks.getState(tabId);
    if (text.trim() === '') {
      abortRunning(tabId);
      hooks.setState(tabId, { query: text, status: 'idle', hits: [], scanned: 0, active: -1 });
      return;
    }
    // Shown again with the same text: the results (or the search under way) stay.
    if (text === state.query && state.status !== 'idle') return;
    await execute(tabId, text, false);
  }

  /**
   * Searches the tab's current document. A refresh (the document changed under finished results)
   * keeps the active hit where it can and does not move the view.
   */
  async function execute(tabId: string, text: string, refresh: boolean): Promise<void> {
    const state = hooks.getState(tabId);
    abortRunning(tabId);
    const doc = hooks.getDocument(tabId);
    const tab = runOf(tabId);
    tab.searched = doc;
    hooks.setState(tabId, { query: text, status: 'searching', hits: [], scanned: 0, active: -1 });
    if (!doc) {
      // No document to search yet: stay idle so the search runs once the text changes again.
      hooks.setState(tabId, { status: 'idle' });
      return;
    }
    const controller = new AbortController();
    tab.controller = controller;
    const found: SearchHit[] = [];
    let published = 0;
    let publishedAt = -Infinity;
    try {
      const hits = await doc.search(text, {
        caseSensitive: state.caseSensitive,
        wholeWord: state.wholeWord,
        signal: controller.signal,
        onPage: (page, pageHits) => {
          if (controller.signal.aborted) return;
          const firstHits = pageHits.length > 0 && found.length === 0;
          found.push(...pageHits);
          if (pageHits.length === 0 && page - published < PROGRESS_EVERY) return;
          const time = now();
          if (!firstHits && time - publishedAt < PROGRESS_MIN_MS) return;
          published = page;
          publishedAt = time;
          hooks.setState(tabId, { hits: found.slice(), scanned: page });
        },
      });
      if (controller.signal.aborted) return;
      if (refresh) {
        hooks.setState(tabId, { status: 'done', hits, scanned: doc.numPages, active: Math.min(state.active, hits.length - 1) });
        return;
      }
      hooks.setState(tabId, { status: 'done', hits, scanned: doc.numPages, active: -1 });
      if (hits.length > 0) goToHit(tabId, 0);
    } catch (error) {
      if (controller.signal.aborted || isAbort(error)) return;
      // Keep what was found so far and stop; the pane tells why.
      hooks.setState(tabId, { status: 'done', hits: found.slice(), active: -1 });
      hooks.onError?.(tabId, error instanceof Error ? error : new Error(String(error)));
    } finally {
      const current = runs.get(tabId);
      if (current?.controller === controller) current.controller = null;
    }
  }

  return {
    run,
    goToHit,

    /**
     * The query text or an option changed: a running search stops at once and the new one starts
     * 250 ms after the last change.
     */
    schedule(tabId: string, text: string): void {
      const tab = runOf(tabId);
      if (tab.timer) clearTimeout(tab.timer);
      const state = hooks.getState(tabId);
      if (text !== state.query || state.status === 'idle') abortRunning(tabId);
      tab.timer = setTimeout(() => {
        tab.timer = null;
        void run(tabId, text);
      }, SEARCH_DELAY_MS);
    },

    /** Starts the pending search now instead of after the pause (Enter in the field). */
    flush(tabId: string, text: string): Promise<void> {
      const tab = runs.get(tabId);
      if (tab?.timer) {
        clearTimeout(tab.timer);
        tab.timer = null;
      }
      return run(tabId, text);
    },

    /** Sets an option; the search runs again with it. */
    setOption(tabId: string, option: 'caseSensitive' | 'wholeWord', value: boolean): void {
      abortRunning(tabId);
      hooks.setState(tabId, { [option]: value, status: 'idle' });
    },

    next(tabId: string): void {
      goToHit(tabId, hooks.getState(tabId).active + 1);
    },

    previous(tabId: string): void {
      goToHit(tabId, hooks.getState(tabId).active - 1);
    },

    /**
     * Searches again when the tab's document was replaced (a commit) since its results were made,
     * so hits never point into text that changed.
     */
    refreshIfStale(tabId: string): void {
      const state = hooks.getState(tabId);
      const tab = runs.get(tabId);
      if (!tab || state.status === 'idle' || state.query.trim() === '' || tab.timer) return;
      const doc = hooks.getDocument(tabId);
      if (!doc || doc === tab.searched) return;
      void execute(tabId, state.query, true);
    },

    /** Stops the tab's search and its pending start (the tab closed). */
    cancel(tabId: string): void {
      const tab = runs.get(tabId);
      if (!tab) return;
      if (tab.timer) clearTimeout(tab.timer);
      tab.controller?.abort();
      runs.delete(tabId);
    },

    isRunning(tabId: string): boolean {
      return !!runs.get(tabId)?.controller;
    },
  };
}

export type SearchRunner = ReturnType<typeof createSearchRunner>;
