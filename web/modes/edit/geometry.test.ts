// Overlay geometry: the resize rule of picture handles and screen-to-page movement on turned pages.
import { describe, expect, it } from 'vitest';
import { resizeRect, screenToPage, type Handle, type ViewRect } from './geometry';

describe('resizing a picture by its handles', () => {
  // 200 × 100 at (100, 100); the pointer moves 50 right and 30 down; edges stay 8 apart.
  const rect: ViewRect = [100, 100, 300, 200];
  it.each([
    ['se', [100, 100, 350, 225]], // the width follows the pointer, the height keeps 2:1, the bottom moves
    ['ne', [100, 75, 350, 200]], // north corner: the top edge moves
    ['sw', [150, 100, 300, 175]],
    ['e', [100, 100, 350, 200]], // side handles move one edge only: no aspect ratio
    ['s', [100, 100, 300, 230]],
    ['n', [100, 130, 300, 200]],
    ['w', [150, 100, 300, 200]],
  ] as [Handle, ViewRect][])('%s', (handle, expected) => {
    expect(resizeRect(rect, handle, 50, 30, 8)).toEqual(expected);
  });

  it('keeps an edge at least the minimum from the opposite one', () => {
    expect(resizeRect(rect, 'e', -500, 0, 8)).toEqual([100, 100, 108, 200]);
    expect(resizeRect(rect, 'n', 0, 500, 8)).toEqual([100, 192, 300, 200]);
    expect(resizeRect(rect, 'se', -500, 0, 8)).toEqual([100, 100, 108, 108]);
  });
});

describe('arrow keys on turned pages', () => {
  it.each([
    [0, [1, 0], [1, 0]],
    [0, [0, 1], [0, -1]], // down on the screen is down the page: PDF y decreases
    [90, [1, 0], [0, 1]], // a page shown a quarter turn clockwise: right on the screen is up the page
    [90, [0, 1], [1, 0]],
    [180, [1, 0], [-1, 0]],
    [270, [1, 0], [0, -1]],
    [270, [0, 1], [-1, 0]],
  ] as [number, [number, number], [number, number]][])('turned %i°: screen %j → page %j', (rotation, screen, pageDelta) => {
    expect(screenToPage(rotation, ...screen).map((v) => v + 0)).toEqual(pageDelta);
  });
});
