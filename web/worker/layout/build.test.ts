import { describe, expect, it } from 'vitest';
import { buildBlocks, buildLines, buildRuns, buildPage, findTables, listMarker } from './build';
import type { Char } from './types';

/**
 * Characters of `text` set from (x, top) at `size` points, each 0.5 em wide and 1 em tall; a
 * space is a real space character. `gaps` widens the gap before character k by the given points.
 */
function chars(text: string, x: number, top: number, size = 10, options: { bold?: boolean; gaps?: Record<number, number> } = {}): Char[] {
  const out: Char[] = [];
  let at = x;
  Array.from(text).forEach((ch, k) => {
    at += options.gaps?.[k] ?? 0;
    out.push({ ch, i: k, x0: at, x1: at + size / 2, y0: top, y1: top + size, size, style: { bold: !!options.bold, italic: false, color: '#000000', font: 'Helvetica' } });
    at += size / 2;
  });
  return out;
}

const page = (...lines: Char[][]) => buildPage({ index: 0, width: 612, height: 792, chars: lines.flat(), charCount: 0, pictures: [], picturesCollected: false, tables: true });
const blockTexts = (...lines: Char[][]) => page(...lines).items.map((i) => (i.type === 'block' ? i.block.text : i.type));

describe('runs and words', () => {
  it('supplies a space where glyphs leave a gap, and splits words there', () => {
    // "ab" then "cd" 2.5 points further (above 0.18 × 10) and "ef" 1 point further (below it).
    const [run] = buildRuns(chars('abcdef', 0, 0, 10, { gaps: { 2: 2.5, 4: 1 } }));
    expect(run.chars.map((c) => c.ch).join('')).toBe('ab cdef');
    const [line] = buildLines([run]);
    expect(line.words.map((w) => w.text)).toEqual(['ab', 'cdef']);
  });

  it('starts a new cell after a gap of 1.6 × the size', () => {
    const [line] = buildLines(buildRuns([...chars('Name', 0, 0), ...chars('Value', 20 + 16, 0), ...chars('x', 100, 0)]));
    expect(line.cells.map((c) => c.text)).toEqual(['Name', 'Value', 'x']);
  });
});

describe('blocks', () => {
  it('joins two 10-point lines 7 points apart, not 8', () => {
    expect(blockTexts(chars('first line', 50, 100), chars('second line', 50, 117))).toEqual(['first line second line']);
    expect(blockTexts(chars('first line', 50, 100), chars('second line', 50, 118))).toEqual(['first line', 'second line']);
  });

  it('joins a word broken by a hyphen before a lower-case letter only', () => {
    expect(blockTexts(chars('the infor-', 50, 100), chars('mation age', 50, 112))).toEqual(['the information age']);
    expect(blockTexts(chars('said Jean-', 50, 100), chars('Paul Sartre', 50, 112))).toEqual(['said Jean- Paul Sartre']);
  });

  it('starts a block at a list marker and at a change of boldness in short lines', () => {
    expect(blockTexts(chars('Steps to take', 50, 100), chars('1. first step', 50, 112), chars('2. second step', 50, 124))).toEqual([
      'Steps to take',
      '1. first step',
      '2. second step',
    ]);
    expect(blockTexts(chars('Bold title', 50, 100, 10, { bold: true }), chars('plain text', 50, 112))).toEqual(['Bold title', 'plain text']);
  });

  it('tells alignment from line edges', () => {
    const align = (...lines: Char[][]) => buildBlocks(buildLines(buildRuns(lines.flat())), 612).map((b) => b.align);
    // Full lines with a short last one: justified. A short line first: centred, flush right or left.
    expect(align(chars('aaaaaaaaaa', 50, 100), chars('bbbbbbbbbb', 50, 112), chars('ccc', 50, 124))).toEqual(['justify']);
    expect(align(chars('bbbbbb', 60, 100), chars('aaaaaaaaaa', 50, 112))).toEqual(['center']);
    expect(align(chars('bbbbbb', 70, 100), chars('aaaaaaaaaa', 50, 112))).toEqual(['right']);
    expect(align(chars('bbbbbb', 50, 100), chars('aaaaaaaaaa', 50, 112))).toEqual(['left']);
  });

  it.each([
    ['1. one', { ordered: true, marker: '1.' }],
    ['(12) twelve', { ordered: true, marker: '(12)' }],
    ['b) bee', { ordered: true, marker: 'b)' }],
    ['iv. four', { ordered: true, marker: 'iv.' }],
    ['٣- ثلاثة', { ordered: true, marker: '٣-' }],
    ['– dash', { ordered: false, marker: '–' }],
    ['* star', { ordered: false, marker: '*' }],
    ['1.5 million', null],
    ['-5 degrees', null],
    ['1234. too many digits', null],
    ['Item 1. not at the start', null],
  ])('list marker of %j', (text, marker) => {
    expect(listMarker(text)).toEqual(marker);
  });
});

describe('tables', () => {
  const row = (top: number, a: string, b: string, c: string) => [...chars(a, 50, top), ...chars(b, 200, top), ...chars(c, 350, top)];

  it('makes two aligned lines of three short cells a table of three columns; one such line stays text', () => {
    const lines = buildLines(buildRuns([...row(100, 'Berth', 'Ships', 'Tons'), ...row(115, 'B-1', '4', '1313')]));
    const { tables } = findTables(lines);
    expect(tables).toHaveLength(1);
    expect(tables[0].colX).toEqual([50, 200, 350]);
    expect(tables[0].rows.map((r) => r.map((c) => c.text))).toEqual([
      ['Berth', 'Ships', 'Tons'],
      ['B-1', '4', '1313'],
    ]);
    expect(findTables(buildLines(buildRuns(row(100, 'Berth', 'Ships', 'Tons')))).tables).toEqual([]);
  });

  it('leaves an empty cell where a row has nothing in a column', () => {
    const lines = buildLines(buildRuns([...row(100, 'Berth', 'Ships', 'Tons'), ...chars('B-1', 50, 115), ...chars('99', 350, 115)]));
    const [table] = findTables(lines).tables;
    expect(table.rows[1].map((c) => c.text)).toEqual(['B-1', '', '99']);
    expect(table.rows[1][1].box).toMatchObject({ x: 0, w: 0, y: 115 });
  });
});
