import { describe, expect, test } from 'vitest';
import { dragToRect, engineMarks, markSummary, marksFromHits, newMark } from './marks';

// A page shown at display scale 2 without rotation: view (x, y) → PDF (x / 2, 792 − y / 2).
const toPdf = (x: number, y: number) => [x / 2, 792 - y / 2];

describe('redaction marks', () => {
  test('a 3 × 3 pixel drag makes no mark, a 4 × 4 one does (in PDF space, either direction)', () => {
    expect(dragToRect({ x: 10, y: 10 }, { x: 13, y: 13 }, toPdf)).toBeNull();
    expect(dragToRect({ x: 10, y: 10 }, { x: 14, y: 13 }, toPdf)).toBeNull();
    expect(dragToRect({ x: 14, y: 14 }, { x: 10, y: 10 }, toPdf)).toEqual([5, 785, 7, 787]);
  });

  test('every rectangle of every hit becomes a mark labelled with the match', () => {
    const marks = marksFromHits([
      { page: 2, rects: [[1, 2, 3, 4], [5, 6, 7, 8]], snippet: { match: 'jo@example.com' } },
      { page: 5, rects: [[0, 0, 1, 1]], snippet: { match: '555-1234' } },
    ]);
    expect(marks.map((m) => [m.page, m.rect, m.label])).toEqual([
      [2, [1, 2, 3, 4], 'jo@example.com'],
      [2, [5, 6, 7, 8], 'jo@example.com'],
      [5, [0, 0, 1, 1], '555-1234'],
    ]);
    expect(new Set(marks.map((m) => m.id)).size).toBe(3);
    expect(marks[0].id).toMatch(/^rd_/);
    expect(markSummary(marks)).toEqual({ n: 3, p: 2 });
  });

  test('the engine gets one entry per page with all its rectangles, the colour and the trimmed overlay', () => {
    const marks = [newMark(2, [10, 10, 20, 20]), newMark(4, [0, 0, 5, 5]), newMark(2, [30, 30, 40, 40])];
    expect(engineMarks(marks, '#D70015', '  REDACTED ')).toEqual([
      { page: 1, rects: [[10, 10, 20, 20], [30, 30, 40, 40]], color: '#D70015', overlayText: 'REDACTED' },
      { page: 3, rects: [[0, 0, 5, 5]], color: '#D70015', overlayText: 'REDACTED' },
    ]);
    expect(engineMarks(marks.slice(1, 2), '#000000', '   ')).toEqual([{ page: 3, rects: [[0, 0, 5, 5]], color: '#000000' }]);
  });
});
