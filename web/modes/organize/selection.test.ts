import { describe, expect, test } from 'vitest';
import { clickSelection, normalizeSelection, pruneSelection, selectionOf, setSelection } from './selection';
import { displayedMargins, marginValue } from './cropPreview';

describe('selection', () => {
  const plain = { toggle: false, range: false };
  test.each([
    ['a plain click selects that page alone', [1, 2], 5, plain, 1, [5]],
    ['Ctrl/Command-click removes a selected page', [1, 2], 2, { toggle: true, range: false }, 1, [1]],
    ['Ctrl/Command-click adds a page in order', [4], 2, { toggle: true, range: false }, 4, [2, 4]],
    ['Shift-click selects back to the anchor', [4], 2, { toggle: false, range: true }, 4, [2, 3, 4]],
    ['Shift-click forward from the anchor', [], 6, { toggle: false, range: true }, 3, [3, 4, 5, 6]],
    ['Shift-click without an anchor acts as a click', [1], 3, { toggle: false, range: true }, null, [3]],
  ])('%s', (_name, current, page, mods, anchor, expected) => {
    expect(clickSelection(current, page, mods, anchor)).toEqual(expected);
  });

  test('selections are sorted, distinct, and shrink with the document', () => {
    expect(normalizeSelection([3, 1, 3, 0, 2.5, 9], 5)).toEqual([1, 3]);
    setSelection('t1', [5, 2, 2, 4]);
    expect(selectionOf('t1')).toEqual([2, 4, 5]);
    pruneSelection('t1', 4);
    expect(selectionOf('t1')).toEqual([2, 4]);
  });
});

describe('crop margins', () => {
  const m = { top: 1, right: 2, bottom: 3, left: 4 };
  test.each([
    [0, m],
    [90, { top: 4, right: 1, bottom: 2, left: 3 }],
    [180, { top: 3, right: 4, bottom: 1, left: 2 }],
    [270, { top: 2, right: 3, bottom: 4, left: 1 }],
    [-90, { top: 2, right: 3, bottom: 4, left: 1 }],
  ])('a page turned by %i shows the margins turned with it', (rotation, expected) => {
    expect(displayedMargins(m, rotation)).toEqual(expected);
  });

  test.each([
    ['10', 10],
    ['2,5', 2.5],
    ['', 0],
    ['abc', 0],
    ['-4', 0],
  ])('field "%s" counts as %d mm', (text, mm) => {
    expect(marginValue(text)).toBe(mm);
  });
});
