import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pageTextOf, type TextItemLike } from './geometry';
import type { SearchHit, SearchState } from '../../shell/state/types';
import { searchDocument } from './searchDocument';
import { createSearchRunner, type SearchableDocument } from './searchRunner';

const DEFAULTS: SearchState = { query: '', caseSensitive: false, wholeWord: false, status: 'idle', scanned: 0, hits: [], active: -1 };

/** A document whose page n holds `texts[n - 1]`, optionally waiting `delayMs` per page. */
function documentOf(texts: string[], delayMs = 0) {
  const calls: string[] = [];
  const doc: SearchableDocument = {
    numPages: texts.length,
    search(query, options) {
      calls.push(query);
      return searchDocument(
        {
          numPages: texts.length,
          pageTextData: async (page) => {
            if (delayMs) await new Promise((r) => setTimeout(r, delayMs));
            const items: TextItemLike[] = [{ str: texts[page - 1], transform: [10, 0, 0, 10, 72, 700], width: 100, height: 10 }];
            return pageTextOf(items);
          },
        },
        query,
        options,
      );
    },
  };
  return { doc, calls };
}

function setup(doc: SearchableDocument | null, now?: () => number) {
  let state: SearchState = { ...DEFAULTS };
  const updates: Partial<SearchState>[] = [];
  const navigations: [number, number | null][] = [];
  const errors: string[] = [];
  const runner = createSearchRunner({
    getState: () => state,
    setState: (_tab, partial) => {
      updates.push(partial);
      state = { ...state, ...partial };
    },
    getDocument: () => doc,
    navigate: (_tab, page, top) => navigations.push([page, top]),
    onError: (_tab, e) => errors.push(e.message),
    now,
  });
  return { runner, state: () => state, updates, navigations, errors };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('search runner', () => {
  it('starts 250 ms after the last change, then goes to the first hit', async () => {
    const { doc, calls } = documentOf(['alpha', 'beta alpha', 'gamma']);
    const t = setup(doc);
    t.runner.schedule('tab', 'al');
    await vi.advanceTimersByTimeAsync(200);
    t.runner.schedule('tab', 'alpha');
    await vi.advanceTimersByTimeAsync(249);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await vi.runAllTimersAsync();
    expect(calls).toEqual(['alpha']);
    const s = t.state();
    expect([s.status, s.scanned, s.active, s.hits.map((h) => h.id)]).toEqual(['done', 3, 0, ['1:0', '2:0']]);
    expect(t.navigations).toEqual([[1, 708.8 + 36]]);
  });

  it('runs a pending search at once when flushed', async () => {
    const { doc, calls } = documentOf(['alpha']);
    const t = setup(doc);
    t.runner.schedule('tab', 'alpha');
    await t.runner.flush('tab', 'alpha');
    expect(calls).toEqual(['alpha']);
    await vi.runAllTimersAsync();
    expect(calls).toEqual(['alpha']);
    expect(t.state().active).toBe(0);
  });

  it('keeps the results when shown again with the same text, and leaves blank text idle', async () => {
    const { doc, calls } = documentOf(['alpha']);
    const t = setup(doc);
    await t.runner.run('tab', 'alpha');
    await t.runner.run('tab', 'alpha');
    expect(calls).toEqual(['alpha']);
    await t.runner.run('tab', '   ');
    expect(t.state()).toMatchObject({ status: 'idle', hits: [], active: -1 });
  });

  it('stops a long search as soon as the text changes and starts the new one 250 ms later', async () => {
    const pages = Array.from({ length: 100 }, () => 'alpha beta');
    const { doc, calls } = documentOf(pages, 50);
    const t = setup(doc);
    void t.runner.run('tab', 'alpha');
    await vi.advanceTimersByTimeAsync(200);
    expect(t.runner.isRunning('tab')).toBe(true);
    t.runner.schedule('tab', 'beta');
    expect(t.runner.isRunning('tab')).toBe(false);
    await vi.runAllTimersAsync();
    expect(calls).toEqual(['alpha', 'beta']);
    expect(t.state()).toMatchObject({ query: 'beta', status: 'done', scanned: 100 });
    expect(t.state().hits).toHaveLength(100);
    expect(t.state().hits.every((h) => h.snippet.match === 'beta')).toBe(true);
  });

  it('publishes progress after pages with hits or every 15 pages, at most every 250 ms', async () => {
    const progress = async (texts: string[], msPerPage: number) => {
      let clock = 0;
      const { doc } = documentOf(texts);
      const t = setup(doc, () => (clock += msPerPage));
      const done = t.runner.run('tab', 'needle');
      await vi.runAllTimersAsync();
      await done;
      return t.updates.filter((u) => u.scanned !== undefined).map((u) => u.scanned);
    };
    const rare = Array.from({ length: 40 }, (_, i) => (i === 19 ? 'needle' : 'hay'));
    expect(await progress(rare, 1000)).toEqual([0, 15, 20, 35, 40]);
    // A hit on every page, 30 ms a page: the first hits at once, then one update per 250 ms.
    const dense = Array.from({ length: 40 }, () => 'needle');
    expect(await progress(dense, 30)).toEqual([0, 1, 10, 19, 28, 37, 40]);
  });

  it('reruns after an option changes', async () => {
    const { doc, calls } = documentOf(['Alpha alpha']);
    const t = setup(doc);
    await t.runner.run('tab', 'Alpha');
    expect(t.state().hits).toHaveLength(2);
    t.runner.setOption('tab', 'caseSensitive', true);
    t.runner.schedule('tab', 'Alpha');
    await vi.runAllTimersAsync();
    expect(calls).toEqual(['Alpha', 'Alpha']);
    expect(t.state().hits.map((h) => h.id)).toEqual(['1:0']);
  });

  it('wraps next and previous around the hits', async () => {
    const { doc } = documentOf(['a a', 'a']);
    const t = setup(doc);
    await t.runner.run('tab', 'a');
    const actives: number[] = [];
    for (const step of ['next', 'next', 'next', 'previous', 'previous'] as const) {
      t.runner[step]('tab');
      actives.push(t.state().active);
    }
    expect(actives).toEqual([1, 2, 0, 2, 1]);
    t.runner.setOption('tab', 'wholeWord', true);
    await t.runner.run('tab', 'zzz');
    t.runner.next('tab');
    expect(t.state().active).toBe(-1);
  });

  it('goes to the page alone for a hit without rectangles', () => {
    const t = setup(null);
    const hit: SearchHit = { id: '4:0', page: 4, rects: [], snippet: { before: '', match: 'x', after: '' } };
    t.updates.length = 0;
    (t.state() as SearchState).hits = [hit];
    t.runner.goToHit('tab', 5);
    expect(t.navigations).toEqual([[4, null]]);
  });

  it('reports a failed search and keeps what it found', async () => {
    const doc: SearchableDocument = {
      numPages: 3,
      search: async (_q, options) => {
        options.onPage?.(1, [{ id: '1:0', page: 1, rects: [], snippet: { before: '', match: 'x', after: '' } }]);
        throw new Error('page 2 could not be read');
      },
    };
    const t = setup(doc);
    await t.runner.run('tab', 'x');
    expect(t.state()).toMatchObject({ status: 'done', active: -1 });
    expect(t.state().hits).toHaveLength(1);
    expect(t.errors).toEqual(['page 2 could not be read']);
  });
});

describe('document replaced under the results', () => {
  it('searches the new document again, keeping the active hit and the view where they are', async () => {
    let current = documentOf(['x y x', 'x']).doc;
    let state: SearchState = { ...DEFAULTS };
    const navigations: number[] = [];
    const runner = createSearchRunner({
      getState: () => state,
      setState: (_t, p) => void (state = { ...state, ...p }),
      getDocument: () => current,
      navigate: (_t, page) => navigations.push(page),
    });
    await runner.run('tab', 'x');
    runner.next('tab');
    runner.next('tab');
    expect([state.active, navigations]).toEqual([2, [1, 1, 2]]);

    runner.refreshIfStale('tab'); // same document: nothing to do
    expect(state.status).toBe('done');

    current = documentOf(['y', 'x x x x']).doc;
    runner.refreshIfStale('tab');
    await vi.runAllTimersAsync();
    expect(state.hits.map((h) => h.id)).toEqual(['2:0', '2:1', '2:2', '2:3']);
    expect(state.active).toBe(2);
    expect(navigations).toEqual([1, 1, 2]);

    current = documentOf(['y']).doc;
    runner.refreshIfStale('tab');
    await vi.runAllTimersAsync();
    expect([state.status, state.hits.length, state.active]).toEqual(['done', 0, -1]);
  });
});
