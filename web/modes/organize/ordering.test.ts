import { describe, expect, it } from 'vitest';
import {
  clickSelection,
  deleteOrder,
  duplicateOrder,
  extractedName,
  insertOrder,
  partName,
  reorderAfterDrop,
  replaceOrder,
  reverseOrder,
  splitByBookmarks,
  splitByCount,
} from './ordering';

describe('page orders', () => {
  it.each([
    ['pages 2 and 3 onto page 5 of 6', 6, [2, 3], 2, 5, [1, 4, 5, 2, 3, 6]],
    ['page 5 onto page 2 of 6', 6, [5], 5, 2, [1, 5, 2, 3, 4, 6]],
    ['page 1 onto page 3 of 3', 3, [1], 1, 3, [2, 3, 1]],
    ['onto one of the moved pages', 6, [2, 3], 2, 3, null],
    ['page 2 onto page 1 of 3', 3, [2], 2, 1, [2, 1, 3]],
  ])('drag %s', (_name, count, moved, dragged, target, expected) => {
    expect(reorderAfterDrop(count, moved, dragged, target)).toEqual(expected);
  });

  it('refuses to delete every page and keeps the rest in order', () => {
    expect(deleteOrder(3, [1, 2, 3])).toBeNull();
    expect(deleteOrder(1, [1])).toBeNull();
    expect(deleteOrder(4, [2])).toEqual([1, 3, 4]);
  });

  it('duplicates, reverses, inserts and replaces', () => {
    expect(duplicateOrder(3, [2])).toEqual([1, 2, 2, 3]);
    expect(reverseOrder(4)).toEqual([4, 3, 2, 1]);
    expect(insertOrder(2, 0, ['x'])).toEqual([{ insert: 'x' }, { page: 1 }, { page: 2 }]);
    expect(insertOrder(2, 2, ['x'])).toEqual([{ page: 1 }, { page: 2 }, { insert: 'x' }]);
    expect(replaceOrder(5, [2, 4], ['X1', 'X2'])).toEqual([
      { page: 1 },
      { insert: 'X1' },
      { insert: 'X2' },
      { page: 3 },
      { page: 5 },
    ]);
  });

  it('splits by count and by bookmarks', () => {
    expect(splitByCount(10, 3)).toEqual([[1, 2, 3], [4, 5, 6], [7, 8, 9], [10]]);
    expect(splitByCount(10, 0)).toBeNull();
    expect(splitByBookmarks(6, [4, 99, 4, null])).toEqual([[1, 2, 3], [4, 5, 6]]);
    expect(splitByBookmarks(6, [])).toBeNull();
  });

  it('selects by click, toggle and range from the anchor', () => {
    expect(clickSelection([1, 2], 5, { toggle: false, range: false }, 1)).toEqual([5]);
    expect(clickSelection([1, 2], 2, { toggle: true, range: false }, 1)).toEqual([1]);
    expect(clickSelection([4], 2, { toggle: false, range: true }, 4)).toEqual([2, 3, 4]);
  });

  it('names extracted documents and split parts after the title', () => {
    expect(extractedName('Report.PDF')).toBe('Report - Extracted.pdf');
    expect(partName('Report.pdf', 4)).toBe('Report (4).pdf');
  });
});
