import { describe, expect, it } from 'vitest';
import { chunkRanges, pageSetOf, parseRanges, resolvePageChoice } from './pageRanges';

/** Ranges written back as 1-based "a-b" strings, which reads more easily than index arrays. */
function shown(ranges: number[][] | null): string[] | null {
  return ranges && ranges.map((r) => (r.length === 1 ? `${r[0] + 1}` : `${r[0] + 1}-${r[r.length - 1] + 1}`));
}

describe('parseRanges', () => {
  const cases: [text: string, pages: number, expected: string[] | null][] = [
    ['1-3, 5, 8-', 10, ['1-3', '5', '8-10']],
    ['-2', 10, ['1-2']],
    ['3-', 3, ['3']],
    ['٢-٤', 10, ['2-4']],
    ['١،٣', 10, ['1', '3']],
    ['1;3', 10, ['1', '3']],
    ['2 – 4', 10, ['2-4']],
    [' 4 ,, 2 ', 10, ['4', '2']],
    ['1-3, 2-4', 10, ['1-3', '2-4']],
    ['7-7', 10, ['7']],
    ['10', 10, ['10']],
    ['-', 10, null],
    ['3-1', 10, null],
    ['0', 10, null],
    ['11', 10, null],
    ['5-11', 10, null],
    ['abc', 10, null],
    ['1-2, x', 10, null],
    ['1-2-3', 10, null],
    ['1 2', 10, null],
    ['1.5', 10, null],
    ['+2', 10, null],
    ['99999999999999999999', 10, null],
    ['', 10, null],
    ['   ', 10, null],
    [', ;،', 10, null],
  ];
  it.each(cases)('%j on %i pages', (text, pages, expected) => {
    expect(shown(parseRanges(text, pages))).toEqual(expected);
  });

  it('expands each range to every page index it covers', () => {
    expect(parseRanges('2-4, 9-', 10)).toEqual([[1, 2, 3], [8, 9]]);
  });
});

describe('pageSetOf', () => {
  it('merges overlapping and repeated ranges into sorted unique indexes', () => {
    expect(pageSetOf(parseRanges('3-4, 1-3, 2', 10)!)).toEqual([0, 1, 2, 3]);
    expect(pageSetOf([])).toEqual([]);
  });
});

describe('chunkRanges', () => {
  it.each([
    [10, 3, ['1-3', '4-6', '7-9', '10']],
    [6, 3, ['1-3', '4-6']],
    [2, 5, ['1-2']],
    [3, 1, ['1', '2', '3']],
  ])('%i pages in chunks of %i', (pages, size, expected) => {
    expect(shown(chunkRanges(pages, size))).toEqual(expected);
  });
});

describe('resolvePageChoice', () => {
  it.each([
    ['all', '', 4, 2, [0, 1, 2, 3]],
    ['current', '', 4, 2, [1]],
    ['current', '', 4, 9, [3]],
    ['current', '', 4, 0, [0]],
    ['custom', '4, 1-2', 4, 1, [0, 1, 3]],
    ['custom', '1-9', 4, 1, null],
    ['custom', '  ', 4, 1, null],
  ] as const)('%s %j on %i pages, current page %i', (choice, text, pages, current, expected) => {
    expect(resolvePageChoice(choice, text, pages, current)).toEqual(expected);
  });
});
