import { Fragment, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ComponentType, type KeyboardEvent } from 'react';
import { useDocument } from '../../shell/documents/useDocument';
import { useT } from '../../shell/i18n';
import { useSearch } from '../../shell/state/selectors';
import type { SearchHit, TabRecord } from '../../shell/state/types';
import { hintOf } from '../../shell/workspace/ui/hooks';

import { searchRunner } from './searchService';
import './searchPane.css';

export interface SearchPaneProps {
  tab: TabRecord;
}

type SearchExtra = ComponentType<{ tab: TabRecord }>;
let searchExtra: SearchExtra | null = null;
const extraListeners = new Set<() => void>();

/**
 * The AI search entry shown beside the options (the AI feature plugs it in); returns its removal.
 */
export function registerSearchExtra(component: SearchExtra): () => void {
  searchExtra = component;
  for (const l of extraListeners) l();
  return () => {
    if (searchExtra !== component) return;
    searchExtra = null;
    for (const l of extraListeners) l();
  };
}

function useSearchExtra(): SearchExtra | null {
  return useSyncExternalStore(
    (l) => {
      extraListeners.add(l);
      return () => extraListeners.delete(l);
    },
    () => searchExtra,
    () => searchExtra,
  );
}

interface PageGroup {
  page: number;
  hits: { hit: SearchHit; index: number }[];
}

/** The first `limit` hits grouped by page. */
function groupByPage(hits: readonly SearchHit[], limit: number): PageGroup[] {
  const groups: PageGroup[] = [];
  for (let index = 0; index < Math.min(limit, hits.length); index++) {
    const hit = hits[index];
    const last = groups[groups.length - 1];
    if (last && last.page === hit.page) last.hits.push({ hit, index });
    else groups.push({ page: hit.page, hits: [{ hit, index }] });
  }
  return groups;
}

/** Results rendered at first, and added each time the end of the list scrolls into view. */
const RESULTS_STEP = 200;

function keyHint(command: 'findNext' | 'findPrev'): string {
  const hint = hintOf(command);
  return hint ? ` (\u2066${hint}\u2069)` : '';
}

/** The element id of a tab's search field. */
export const searchFieldId = (tabId: string) => `search-${tabId}`;

/** Search pane of a document tab: field, options, status, previous/next and results by page. */
export function SearchPane({ tab }: SearchPaneProps) {
  const t = useT();
  const Extra = useSearchExtra();
  const state = useSearch(tab.id);
  const entry = useDocument(tab.fileId);
  const doc = entry.state === 'ready' ? entry.doc : null;
  const [text, setText] = useState(state.query);
  const [labels, setLabels] = useState<string[] | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const first = useRef(true);
  const more = useRef<HTMLDivElement>(null);
  const [limit, setLimit] = useState(RESULTS_STEP);

  // 250 ms after the last change of the text or an option (and once when shown), search.
  useEffect(() => {
    if (first.current && state.status === 'idle' && text.trim() === '') {
      first.current = false;
      return;
    }
    first.current = false;
    searchRunner.schedule(tab.id, text);
    // Schedules on a change of text or options, the pane going idle, or the document becoming ready
    // (a search that found no document then runs); not on every progress update.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tab.id, text, state.caseSensitive, state.wholeWord, state.status === 'idle', doc !== null]);

  useEffect(() => {
    let live = true;
    setLabels(null);
    doc
      ?.pageLabels()
      .then((l) => live && setLabels(l))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [doc]);

  // Keep the active result visible in the list.
  useEffect(() => {
    if (state.active < 0) return;
    list.current?.querySelector<HTMLElement>(`[data-index="${state.active}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [state.active]);

  // A new search starts the list over; the active hit is always among the rendered results.
  useEffect(() => setLimit(RESULTS_STEP), [state.query, state.caseSensitive, state.wholeWord]);
  const shown = Math.max(limit, state.active + RESULTS_STEP / 2);
  useEffect(() => {
    const sentinel = more.current;
    if (!sentinel || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) setLimit((l) => l + RESULTS_STEP);
    });
    observer.observe(sentinel);
    return () => observer.disconnect();
    // Observed again only when the end of the list starts or stops being reachable.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shown < state.hits.length]);
  const groups = useMemo(() => groupByPage(state.hits, shown), [state.hits, shown]);
  const hasHits = state.hits.length > 0;
  const total = doc?.numPages ?? tab.pageCount ?? 0;

  let status = '';
  if (state.status === 'searching') status = t('pane.searching', { done: state.scanned, total });
  else if (state.status === 'done')
    status = hasHits ? t('pane.resultOf', { i: Math.max(state.active, 0) + 1, n: state.hits.length }) : t('pane.noResults');

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
    event.preventDefault();
    // Typed text not searched yet: search it now rather than after the pause.
    if (text !== state.query || state.status === 'idle') void searchRunner.flush(tab.id, text);
    else if (event.shiftKey) searchRunner.previous(tab.id);
    else searchRunner.next(tab.id);
  };

  const clear = () => {
    setText('');
    document.getElementById(searchFieldId(tab.id))?.focus();
  };

  const option = (name: 'caseSensitive' | 'wholeWord', label: string, glyph: string) => (
    <button
      type="button"
      className="pg-search-option"
      aria-pressed={state[name]}
      title={label}
      aria-label={label}
      data-option={name}
      onClick={() => searchRunner.setOption(tab.id, name, !state[name])}
    >
      <span aria-hidden="true">{glyph}</span>
    </button>
  );

  const step = (command: 'findPrev' | 'findNext', label: string, chevron: 'up' | 'down', move: (tabId: string) => void) => (
    <button type="button" className="pg-search-step" disabled={!hasHits} title={label + keyHint(command)} aria-label={label} onClick={() => move(tab.id)}>
      <span aria-hidden="true" className={`pg-search-chevron pg-search-chevron-${chevron}`} />
    </button>
  );

  return (
    <section className="pg-search" data-testid="search-pane" aria-label={t('pane.search')}>
      <div className="pg-search-field">
        <input
          id={searchFieldId(tab.id)}
          type="search"
          dir="auto"
          autoFocus
          autoComplete="off"
          spellCheck={false}
          placeholder={t('pane.searchPlaceholder')}
          aria-label={t('pane.searchPlaceholder')}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
        />
        {text !== '' && (
          <button type="button" className="pg-search-clear" title={t('pane.clear')} aria-label={t('pane.clear')} onClick={clear}>
            <span aria-hidden="true">×</span>
          </button>
        )}
      </div>
      <div className="pg-search-bar">
        {option('caseSensitive', t('pane.caseSensitive'), 'Aa')}
        {option('wholeWord', t('pane.wholeWord'), 'ab|')}
        {Extra && <Extra tab={tab} />}
        <span className="pg-search-status" role="status" aria-live="polite" data-testid="search-status">
          {status}
        </span>
        {step('findPrev', t('pane.prevResult'), 'up', (id) => searchRunner.previous(id))}
        {step('findNext', t('pane.nextResult'), 'down', (id) => searchRunner.next(id))}
      </div>
      {state.status === 'idle' && state.hits.length === 0 ? (
        <div className="pg-search-empty">
          <p className="pg-search-empty-title">{t('pane.searchEmpty')}</p>
          <p className="pg-search-empty-hint">{t('pane.searchHint')}</p>
        </div>
      ) : (
        <div className="pg-search-results" ref={list} role="list" aria-label={t('search.results')}>
          {groups.map((group) => (
            <Fragment key={group.page}>
              <h3 className="pg-search-page" role="presentation">
                {t('search.pageHeading', { label: labels?.[group.page - 1] ?? String(group.page) })}
              </h3>
              {group.hits.map(({ hit, index }) => (
                <button
                  key={hit.id}
                  type="button"
                  role="listitem"
                  className="pg-search-hit"
                  data-index={index}
                  data-hit={hit.id}
                  aria-current={index === state.active ? 'true' : undefined}
                  onClick={() => searchRunner.goToHit(tab.id, index)}
                >
                  <bdi dir="auto">
                    {hit.snippet.before}
                    <mark>{hit.snippet.match}</mark>
                    {hit.snippet.after}
                  </bdi>
                </button>
              ))}
            </Fragment>
          ))}
          {shown < state.hits.length && <div ref={more} className="pg-search-more" aria-hidden="true" />}
        </div>
      )}
    </section>
  );
}
