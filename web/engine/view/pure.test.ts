import { describe, expect, it } from 'vitest';
import { parsePdfDate } from './pdfDate';
import { buildPageText, type TextItemLike } from './textGeometry';

describe('PDF dates', () => {
  it.each([
    ["D:20240131235959+03'00'", '2024-01-31T20:59:59.000Z'],
    ["D:20240131235959-02'30'", '2024-02-01T02:29:59.000Z'],
    ['D:2024', '2024-01-01T00:00:00.000Z'],
    ['  D:202402291200Z ', '2024-02-29T12:00:00.000Z'],
    ['20231105', '2023-11-05T00:00:00.000Z'],
    ['D:20241301', null],
    ['D:20240132', null],
    ['D:20240101240000', null],
    ['yesterday', null],
    [undefined, null],
  ])('%j → %j', (text, iso) => {
    expect(parsePdfDate(text)?.toISOString() ?? null).toBe(iso);
  });
});

describe('page text', () => {
  const items: TextItemLike[] = [
    { str: 'Hello', transform: [10, 0, 0, 10, 100, 700], width: 50, height: 10, dir: 'ltr', hasEOL: true },
    { str: 'abcd', transform: [10, 0, 0, 10, 100, 680], width: 40, height: 10, dir: 'rtl' },
    { str: '', transform: [10, 0, 0, 10, 0, 0], width: 0, height: 10 },
    { str: 'up', transform: [0, 10, -10, 0, 300, 300], width: 20, height: 10 },
  ];
  const index = buildPageText(items);

  it('joins items with line ends and maps every character back', () => {
    expect(index.page).toBe('Hello\nabcdup');
    expect(Array.from(index.itemOf)).toEqual([0, 0, 0, 0, 0, -1, 1, 1, 1, 1, 3, 3]);
    expect(Array.from(index.charOf)).toEqual([0, 1, 2, 3, 4, -1, 0, 1, 2, 3, 0, 1]);
  });
});
