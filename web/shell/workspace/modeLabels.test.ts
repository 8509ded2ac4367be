import { describe, expect, it } from 'vitest';
import { labelsFit } from './modeLabels';

describe('mode switcher labels', () => {
  it.each([
    ['fit with room to spare', null, 600, 500, true, null],
    ['overflowing by 1 px still fits', null, 500, 501, true, null],
    ['overflowing by more hides them and remembers the needed width', null, 500, 640, true, 641],
    ['stay hidden while the room is narrower than needed', 641, 640, 0, false, 641],
    ['come back once the room is wide enough', 641, 641, 0, false, null],
  ] as const)('%s', (_name, hiddenBelow, width, contentWidth, shown, expected) => {
    expect(labelsFit({ hiddenBelow }, { width, contentWidth }, shown)).toBe(expected);
  });
});
