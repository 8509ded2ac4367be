import { describe, expect, it } from 'vitest';
import { sectionSpans } from './outline';
import { speechChunks } from './speech';

describe('read-aloud chunks', () => {
  it('keeps sentences whole, breaks at lines and Arabic question marks, cuts long sentences', () => {
    expect(speechChunks('  One.   Two!\nThree')).toEqual(['One. Two! Three']);
    const long = 'word '.repeat(60).trim() + '.';
    const chunks = speechChunks(`Short one. ${long} Tail؟ آخر`);
    expect(chunks.every((c) => c.length <= 220)).toBe(true);
    expect(chunks[0]).toBe('Short one.');
    expect(chunks.join(' ').replace(/\s+/g, ' ')).toBe(`Short one. ${long} Tail؟ آخر`);
    expect(speechChunks(' \n \t ')).toEqual([]);
  });

  it('joins sentences up to 220 characters per chunk', () => {
    const sentence = 'x'.repeat(100) + '. ';
    expect(speechChunks(sentence.repeat(3)).map((c) => c.length)).toEqual([203, 101]);
  });
});

describe('outline section spans', () => {
  it.each([
    [[1, 3, 3, 7], 10, [[1, 2], [3, 6], [3, 6], [7, 10]]],
    [[2, null, 1, 5], 9, [[2, 4], null, [1, 4], [5, 9]]],
    [[4, 2], 6, [[4, 6], [2, 6]]],
  ] as const)('%j in %d pages', (pages, last, spans) => {
    expect(sectionSpans(pages, last).map((s) => (s ? [s.from, s.to] : null))).toEqual(spans);
  });
});
