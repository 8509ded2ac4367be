import { describe, expect, it } from 'vitest';
import {
  computeLayout,
  thumbnailSlots,
  THUMB_WIDTH,
  currentPageOf,
  fitZoom,
  keepPlace,
  navigationTarget,
  parsePageInput,
  rowsInRange,
  wheelZoom,
  zoomStepDown,
  zoomStepUp,
  type LayoutInput,
  type Size,
} from './layout';

const letter = { width: 612, height: 792 };
const sizes = (list: Record<number, Size>) => (p: number) => list[p];
const base: LayoutInput = { pageCount: 3, sizeOf: sizes({ 1: letter, 2: letter, 3: letter }), zoom: 0.75, spread: 'single', cover: true, rotation: 0 };
// At zoom 0.75 the display scale is exactly 1: a Letter page is 612 × 792 px.

describe('layout', () => {
  it.each([
    { name: 'single', input: {}, rows: [[1], [2], [3]], dx: [[-306], [-306], [-306]] },
    { name: 'double with cover', input: { spread: 'double' }, rows: [[1], [2, 3]], dx: [[8], [-620, 8]] },
    { name: 'double without cover, odd last page', input: { spread: 'double', cover: false }, rows: [[1, 2], [3]], dx: [[-620, 8], [-620]] },
    { name: 'one page in double is centred', input: { spread: 'double', pageCount: 1 }, rows: [[1]], dx: [[-306]] },
  ] as const)('$name', ({ input, rows, dx }) => {
    const l = computeLayout({ ...base, ...(input as Partial<LayoutInput>) });
    expect(l.rows.map((r) => r.pages.map((p) => p.page))).toEqual(rows);
    expect(l.rows.map((r) => r.pages.map((p) => p.dx))).toEqual(dx);
    l.rows.forEach((r, i) => r.pages.forEach((p) => expect(l.rowOf[p.page - 1]).toBe(i)));
  });

  it('stacks rows with gaps and padding and measures the content', () => {
    const l = computeLayout({ ...base, spread: 'double' });
    expect(l.rows.map((r) => [r.top, r.height, r.width])).toEqual([[24, 792, 1224], [832, 792, 1240]]);
    expect([l.contentWidth, l.contentHeight]).toEqual([1240 + 48, 832 + 792 + 24]);
    expect(computeLayout({ ...base, pageCount: 0 }).contentHeight).toBe(48);
  });

  it('swaps sides for a quarter turn and assumes page 1 size, then Letter, for unknown pages', () => {
    const l = computeLayout({ ...base, rotation: 90, sizeOf: sizes({ 1: { width: 400, height: 600 } }) });
    expect(l.rows.map((r) => [r.pages[0].width, r.height])).toEqual([[600, 400], [600, 400], [600, 400]]);
    const none = computeLayout({ ...base, sizeOf: () => undefined, zoom: 1.5 });
    expect(none.rows[2].pages[0].width).toBeCloseTo(612 * 2);
  });

  it('finds visible rows and the current page', () => {
    const l = computeLayout(base);
    expect(rowsInRange(l.rows, 0, 100)).toEqual([0]);
    expect(rowsInRange(l.rows, 800, 900)).toEqual([0, 1]);
    // 400 px of page 1 and 392 px of page 2 → page 1; a bit lower → page 2.
    expect(currentPageOf(l, 416, 800)).toBe(1);
    expect(currentPageOf(l, 440, 800)).toBe(2);
  });
});

describe('zoom and fit', () => {
  it.each([
    [1.1, 1.25, 1],
    [4, 4, 3],
    [0.25, 0.5, 0.25],
    [1, 1.25, 0.75],
  ])('zoom %d steps up to %d and down to %d', (z, up, down) => {
    expect(zoomStepUp(z)).toBe(up);
    expect(zoomStepDown(z)).toBe(down);
  });

  it('clamps wheel zoom to 10 %–800 %', () => {
    expect(wheelZoom(1, 100000)).toBe(0.1);
    expect(wheelZoom(1, -100000)).toBe(8);
  });

  it('caps automatic fit of portrait pages and fits landscape pages whole', () => {
    const wide = { width: 4000, height: 900 };
    expect(fitZoom('auto', letter, 'single', wide)).toBe(1.25);
    const landscape = { width: 792, height: 612 };
    expect(fitZoom('auto', landscape, 'single', wide)).toBeCloseTo((900 - 48) / (612 * 96 / 72));
    expect(fitZoom('width', letter, 'double', { width: 1000, height: 800 })).toBeCloseTo((1000 - 56) / ((612 * 2 + 16) * 96 / 72));
  });
});

describe('navigation', () => {
  const l = computeLayout(base);
  const view = { scrollTop: 0, viewportHeight: 700, rotation: 0 };
  it('targets the row top, a PDF-space top, and skips rows already visible', () => {
    expect(navigationTarget(l, { page: 2 }, view)).toBe(832 - 12);
    expect(navigationTarget(l, { page: 2, top: 692 }, { ...view, pageHeightPt: 792 })).toBe(832 + 100 - 24);
    expect(navigationTarget(l, { page: 9 }, view)).toBeNull();
    expect(navigationTarget(l, { page: 1, ifNeeded: true }, { ...view, viewportHeight: 900 })).toBeNull();
    expect(navigationTarget(l, { page: 1 }, view)).toBe(12);
  });

  it('keeps the place of the current page across a zoom', () => {
    const zoomed = computeLayout({ ...base, zoom: 1.5 });
    const kept = keepPlace(l, zoomed, 2, { top: 832 + 396, left: 0, viewportWidth: 1288 })!;
    expect(kept.top).toBeCloseTo(zoomed.rows[1].top + zoomed.rows[1].height / 2);
  });

  it.each([
    ['iii', 3],
    [' II ', 2],
    ['\u0663', 3],
    ['2', 2],
    ['4', null],
    ['x', null],
  ] as const)('page field %j → %j', (text, page) => {
    expect(parsePageInput(text, 3, ['i', 'ii', 'iii'])).toBe(page);
  });
});

describe('thumbnail slots', () => {
  it('stack entries from the known sizes, fall back to page 1, and find the entries in a range', () => {
    const sizes: Record<number, { width: number; height: number }> = { 1: { width: 612, height: 792 }, 2: { width: 792, height: 612 } };
    const { rows, height } = thumbnailSlots(3, (p) => sizes[p]);
    const portrait = Math.round((THUMB_WIDTH * 792) / 612) + 28;
    const landscape = Math.round((THUMB_WIDTH * 612) / 792) + 28;
    expect(rows.map((r) => [r.top, r.height])).toEqual([
      [12, portrait],
      [12 + portrait + 12, landscape],
      // page 3 is not measured yet: it takes page 1's size
      [12 + portrait + 12 + landscape + 12, portrait],
    ]);
    expect(height).toBe(rows[2].top + portrait + 12);
    expect(rowsInRange(rows, rows[1].top + 1, rows[1].top + 2)).toEqual([1]);
    expect(thumbnailSlots(0, () => undefined)).toEqual({ rows: [], height: 0 });
  });
});
