/**
 * Searching a whole document page by page (find-in-document, find-and-redact). It reads each
 * page's text through a source (the document view supplies its cached text content), so it runs
 * unchanged in tests without the rendering library.
 */
import type { SearchHit } from '../../shell/state/types';
import { matchSnippet, spanRects, type PageTextData } from './geometry';
import { findNormalized, normalizeForSearch, prepareQuery, type NormalizedText, type Span } from './normalize';

export interface PageTextSource {
  numPages: number;
  /** The page's text and index maps (1-based page number). */
  pageTextData(page: number): Promise<PageTextData>;
}

export interface SearchOptions {
  caseSensitive?: boolean;
  wholeWord?: boolean;
  signal?: AbortSignal;
  onPage?: (page: number, hits: SearchHit[]) => void;
}

/** Pages whose text is requested ahead of the one being matched, so extraction overlaps matching. */
const PREFETCH = 8;
/** Pages between two yields to the event loop. */
const YIELD_EVERY = 10;

const normalizedCache = new WeakMap<PageTextData, { folded?: NormalizedText; cased?: NormalizedText }>();

/** The page's normalised text, computed once per page text and case option. */
function normalizedPage(page: PageTextData, caseSensitive: boolean): NormalizedText {
  let entry = normalizedCache.get(page);
  if (!entry) normalizedCache.set(page, (entry = {}));
  const key = caseSensitive ? 'cased' : 'folded';
  return (entry[key] ??= normalizeForSearch(page.text, { caseSensitive, ignoreDiacritics: true }));
}

export function hitOf(page: number, data: PageTextData, span: Span, id: string): SearchHit {
  return { id, page, rects: spanRects(data, span[0], span[1]), span: [span[0], span[1]], snippet: matchSnippet(data.text, span[0], span[1]) };
}

/** Index of the first hit on `page` or later; hits are in page order. */
export function firstHitOnPage(hits: readonly { page: number }[], page: number): number {
  let lo = 0;
  let hi = hits.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (hits[mid].page < page) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function yieldToEventLoop(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/**
 * Visits every page in order while the signal is not aborted, keeping a few text requests in
 * flight ahead of the current page. Stops early, without an error, when aborted.
 */
async function scanPages(
  source: PageTextSource,
  signal: AbortSignal | undefined,
  visit: (page: number, data: PageTextData) => void,
): Promise<void> {
  const pending = new Map<number, Promise<PageTextData>>();
  const request = (page: number) => {
    if (page <= source.numPages && !pending.has(page)) {
      const p = source.pageTextData(page);
      p.catch(() => undefined); // failures surface when the page is awaited
      pending.set(page, p);
    }
  };
  for (let page = 1; page <= source.numPages; page++) {
    if (signal?.aborted) return;
    for (let k = page; k < page + PREFETCH; k++) request(k);
    const data = await pending.get(page)!;
    pending.delete(page);
    if (signal?.aborted) return;
    visit(page, data);
    if (page % YIELD_EVERY === 0) await yieldToEventLoop();
  }
}

/** Every hit of the query in the document, in page order; reports each page through `onPage`. */
export async function searchDocument(source: PageTextSource, query: string, options: SearchOptions = {}): Promise<SearchHit[]> {
  const caseSensitive = options.caseSensitive ?? false;
  const wholeWord = options.wholeWord ?? false;
  const needle = prepareQuery(query, caseSensitive);
  const all: SearchHit[] = [];
  if (!needle) return all;
  await scanPages(source, options.signal, (page, data) => {
    const spans = findNormalized(normalizedPage(data, caseSensitive), needle, data.text, wholeWord);
    const hits = spans.map((span, n) => hitOf(page, data, span, `${page}:${n}`));
    all.push(...hits);
    options.onPage?.(page, hits);
  });
  return all;
}

/**
 * Every non-empty match of a regular expression over the page texts (find and redact). The
 * pattern keeps its own flags and is always applied globally.
 */
export async function searchPatternDocument(source: PageTextSource, pattern: RegExp, signal?: AbortSignal): Promise<SearchHit[]> {
  const flags = pattern.flags.includes('g') ? pattern.flags : pattern.flags + 'g';
  const re = new RegExp(pattern.source, flags);
  const all: SearchHit[] = [];
  await scanPages(source, signal, (page, data) => {
    let n = 0;
    for (const m of data.text.matchAll(re)) {
      if (!m[0]) continue;
      const start = m.index;
      all.push(hitOf(page, data, [start, start + m[0].length], `${page}:p${n++}`));
    }
  });
  return all;
}
