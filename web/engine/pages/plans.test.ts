import { describe, expect, test } from 'vitest';
import { deletePlan, dragOrder, insertPlan, splitByStarts } from './plans';
import type { PagePlan } from './organize';

const order = (plan: PagePlan) => plan.map((e) => (e.kind === 'page' ? e.index + 1 : e.kind));

describe('plan edges', () => {
  test.each([
    ['the first page onto the last moves it to the end', 3, [1], 1, 3, [2, 3, 1]],
    ['the last page onto the first moves it to the front', 3, [3], 3, 1, [3, 1, 2]],
    ['a block dragged backwards keeps its own order', 6, [5, 3], 5, 1, [3, 5, 1, 2, 4, 6]],
  ])('drag: %s', (_name, count, moved, dragged, target, expected) => {
    expect(dragOrder(count, moved, dragged, target)).toEqual(expected);
  });

  test('a one-page document cannot lose its page; insertion at the end follows the last page', () => {
    expect(() => deletePlan(1, [1])).toThrow('A document needs at least one page.');
    expect(order(insertPlan(2, 2, [{ kind: 'blank', width: 1, height: 1 }]))).toEqual([1, 2, 'blank']);
  });

  test('bookmark starts beyond the document or repeated are dropped', () => {
    expect(splitByStarts(6, [4, 99, 4])).toEqual([[0, 1, 2], [3, 4, 5]]);
  });
});
