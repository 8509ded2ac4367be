import { describe, expect, it } from 'vitest';
import { pageTextOf, itemBox, matchSnippet, setAdvanceMeasure, type TextItemLike } from './geometry';
import { firstHitOnPage, searchDocument, searchPatternDocument, type PageTextSource } from './searchDocument';

const item = (str: string, x: number, y: number, width: number, extra: Partial<TextItemLike> = {}): TextItemLike => ({
  str,
  transform: [10, 0, 0, 10, x, y],
  width,
  height: 10,
  ...extra,
});

function source(pages: TextItemLike[][], log: number[] = []): PageTextSource {
  return {
    numPages: pages.length,
    async pageTextData(page) {
      log.push(page);
      return pageTextOf(pages[page - 1]);
    },
  };
}

describe('text geometry', () => {
  it('boxes characters of a left-to-right item between 0.22 em below and 0.88 em above the baseline', () => {
    expect(itemBox(item('abcd', 100, 200, 40), 1, 3)).toEqual([110, 197.8, 130, 208.8]);
  });

  it('mirrors the fractions for right-to-left items', () => {
    // The first two logical characters sit at the right end of the advance.
    expect(itemBox(item('ابجد', 100, 200, 40, { dir: 'rtl' }), 0, 2)).toEqual([120, 197.8, 140, 208.8]);
  });

  it('follows a rotated baseline and defaults a missing transform to the identity', () => {
    const [x1, y1, x2, y2] = itemBox({ str: 'ab', transform: [0, 10, -10, 0, 50, 50], width: 20, height: 10 }, 0, 2)!;
    expect([x1, y1, x2, y2].map((n) => Math.round(n * 100) / 100)).toEqual([41.2, 50, 52.2, 70]);
    expect(itemBox({ str: 'x', width: 5, height: 1 }, 0, 1)).toEqual([0, -0.22, 5, 0.88]);
    expect(itemBox({ str: '', width: 5, height: 1 }, 0, 0)).toBeNull();
  });

  it('places words by their glyphs: a justified line puts its extra width into its spaces', () => {
    // A font whose "w" is three times as wide as any other letter, spaces a quarter em; the line
    // "wa b," is set justified to 80 units (its glyphs take 62.5 at size 10).
    let ownFont = true;
    setAdvanceMeasure((_item, text) => ({ width: [...text].reduce((sum, ch) => sum + (ch === 'w' ? 30 : ch === ' ' ? 2.5 : 10), 0), ownFont }));
    try {
      const line = item('wa b,', 0, 0, 80);
      const x = (from: number, to: number) => itemBox(line, from, to)!.slice(0, 3).filter((_, i) => i !== 1);
      const cases: [string, number, number, number, number][] = [
        // word, from, to, left, right
        ['wa', 0, 2, 0, 40],
        ['b', 3, 4, 60, 70],
        [',', 4, 5, 70, 80],
      ];
      for (const [, from, to, left, right] of cases) expect(x(from, to)).toEqual([left, right]);
      // A measure that cannot be the drawn font (far wider than the item) is not trusted.
      const narrow = item('wa b,', 0, 0, 20);
      expect(itemBox(narrow, 3, 4)![0]).toBeCloseTo(12);
      // Another font's widths share the line out in proportion: "b" after 42.5 of 62.5 units.
      ownFont = false;
      expect(x(3, 4)[0]).toBeCloseTo((80 * 42.5) / 62.5);
    } finally {
      setAdvanceMeasure(null);
    }
  });

  it('cuts snippet context at 36 characters with an ellipsis and collapses whitespace', () => {
    const text = 'x'.repeat(50) + '  \n key \n ' + 'y'.repeat(50);
    const at = text.indexOf('key');
    expect(matchSnippet(text, at, at + 3)).toEqual({ before: '…' + 'x'.repeat(32) + ' ', match: 'key', after: ' ' + 'y'.repeat(33) + '…' });
    expect(matchSnippet('  a key b  ', 4, 7)).toEqual({ before: 'a ', match: 'key', after: ' b' });
  });
});

describe('searchDocument', () => {
  const pages = [
    [item('Nothing', 0, 700, 70, { hasEOL: true })],
    [item('the quick', 72, 700, 90, { hasEOL: true }), item('fox', 72, 686, 30)],
    [item('quick quick', 72, 700, 110)],
  ];

  it('finds hits in page order with ids, one rectangle per touched item and snippets', async () => {
    const reported: [number, number][] = [];
    const hits = await searchDocument(source(pages), 'quick fox', { onPage: (p, h) => reported.push([p, h.length]) });
    expect(reported).toEqual([
      [1, 0],
      [2, 1],
      [3, 0],
    ]);
    expect(hits).toHaveLength(1);
    const [hit] = hits;
    expect(hit.id).toBe('2:0');
    expect(hit.page).toBe(2);
    expect(hit.rects).toEqual([
      [112, 697.8, 162, 708.8],
      [72, 683.8, 102, 694.8],
    ]);
    expect(hit.snippet).toEqual({ before: 'the ', match: 'quick fox', after: '' });
  });

  it('numbers hits per page and honours the options', async () => {
    expect((await searchDocument(source(pages), 'QUICK')).map((h) => h.id)).toEqual(['2:0', '3:0', '3:1']);
    expect(await searchDocument(source(pages), 'QUICK', { caseSensitive: true })).toEqual([]);
    expect((await searchDocument(source(pages), 'qui', { wholeWord: true })).length).toBe(0);
    expect(await searchDocument(source(pages), '  ')).toEqual([]);
  });

  it('stops when aborted and returns only what it found before', async () => {
    const many = Array.from({ length: 30 }, () => [item('word', 0, 0, 40)]);
    const controller = new AbortController();
    const hits = await searchDocument(source(many), 'word', {
      signal: controller.signal,
      onPage: (page) => page === 12 && controller.abort(),
    });
    expect(hits.map((h) => h.page)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
  });

  it('passes a page text failure on to the caller', async () => {
    const failing: PageTextSource = { numPages: 3, pageTextData: async (p) => (p === 2 ? Promise.reject(new Error('broken page')) : pageTextOf([])) };
    await expect(searchDocument(failing, 'x')).rejects.toThrow('broken page');
  });
});

describe('searchPatternDocument', () => {
  it('reports every non-empty match with pattern ids and keeps the pattern flags', async () => {
    const pages = [[item('mail a@b.io or C@D.IO', 0, 0, 200)], [item('none', 0, 0, 40)]];
    const hits = await searchPatternDocument(source(pages), /[a-z]+@[a-z]+\.[a-z]+/i);
    expect(hits.map((h) => [h.id, h.snippet.match])).toEqual([
      ['1:p0', 'a@b.io'],
      ['1:p1', 'C@D.IO'],
    ]);
    expect(await searchPatternDocument(source(pages), /x*/)).toEqual([]);
  });
});

describe('mark-aware boxes', () => {
  it('gives combining marks no advance, so a vowelled word is boxed by its letters', () => {
    // Four letters, the second word vowelled: "ab" + "c\u064Ed\u064F" → letters a b c d share the width.
    const word = item('ab c\u064Ed\u064F', 0, 0, 50, { transform: [10, 0, 0, 10, 0, 0] });
    expect(itemBox(word, 3, 7)).toEqual([30, -2.2, 50, 8.8]);
    // Without marks the shares are plain character counts.
    expect(itemBox(item('abcde', 0, 0, 50), 3, 5)).toEqual([30, -2.2, 50, 8.8]);
  });
});

describe('firstHitOnPage', () => {
  it.each([
    [[1, 1, 3, 3, 3, 7], 3, 2],
    [[1, 1, 3, 3, 3, 7], 2, 2],
    [[1, 1, 3, 3, 3, 7], 8, 6],
    [[1, 1, 3], 1, 0],
    [[], 4, 0],
  ])('%j page %i → %i', (pages, page, expected) => {
    expect(firstHitOnPage(pages.map((p) => ({ page: p })), page)).toBe(expected);
  });
});
