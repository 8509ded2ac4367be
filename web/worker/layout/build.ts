/**
 * From characters and pictures to the structure of one page, by geometric rules only: runs,
 * lines (with their direction, cells and words), tables, column groups and blocks, and the
 * reading order of blocks, tables and pictures. Pure functions of their input, so every rule can
 * be tried on characters placed by hand.
 */
import { isRtlCode } from '../../engine/text/script';
import type { Align, Block, Box, Cell, Char, CharStyle, Direction, Item, Line, Picture, Table, TableCell, TextStyle, Word } from './types';

// ---------------------------------------------------------------------------------------------
// Geometry and style helpers

export function boxOf(x0: number, y0: number, x1: number, y1: number): Box {
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

interface Extent {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

function unionExtent(parts: readonly Extent[]): Extent {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const p of parts) {
    x0 = Math.min(x0, p.x0);
    y0 = Math.min(y0, p.y0);
    x1 = Math.max(x1, p.x1);
    y1 = Math.max(y1, p.y1);
  }
  return parts.length ? { x0, y0, x1, y1 } : { x0: 0, y0: 0, x1: 0, y1: 0 };
}

const extentOfBox = (b: Box): Extent => ({ x0: b.x, y0: b.y, x1: b.x + b.w, y1: b.y + b.h });

export function unionBox(boxes: readonly Box[]): Box {
  const e = unionExtent(boxes.map(extentOfBox));
  return boxOf(e.x0, e.y0, e.x1, e.y1);
}

/** Overlap of the vertical extents divided by the smaller height. */
function verticalOverlapRatio(a: Extent, b: Extent): number {
  const overlap = Math.min(a.y1, b.y1) - Math.max(a.y0, b.y0);
  const h = Math.min(a.y1 - a.y0, b.y1 - b.y0);
  if (h <= 0) return overlap >= 0 ? 1 : 0;
  return overlap / h;
}

const horizontalOverlap = (a: Extent, b: Extent) => Math.min(a.x1, b.x1) - Math.max(a.x0, b.x0);

/** Whitespace, as `\s` sees it (checked per character, so without a regular expression). */
function isWhite(ch: string): boolean {
  const c = ch.charCodeAt(0);
  if (c <= 0x20) return c === 0x20 || (c >= 0x09 && c <= 0x0d);
  if (c < 0xa0) return false;
  return c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
}

/** Sorted ascending, the element at index ⌊n/2⌋. */
export function upperMedian(values: readonly number[]): number {
  if (!values.length) return 0;
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** The most frequent value, weighted; ties go to the value met first. */
function mostFrequent(values: readonly string[], weights?: readonly number[]): string | undefined {
  const count = new Map<string, number>();
  let best: string | undefined;
  let bestCount = -Infinity;
  values.forEach((v, i) => count.set(v, (count.get(v) ?? 0) + (weights ? weights[i] : 1)));
  for (const v of values) {
    const c = count.get(v)!;
    if (c > bestCount) {
      best = v;
      bestCount = c;
    }
  }
  return best;
}

const sameStyle = (a: CharStyle, b: CharStyle) => a.bold === b.bold && a.italic === b.italic && a.color === b.color && a.font === b.font;

/** Style of a set of characters: its non-whitespace characters decide (all of them when there are none). */
export function styleOf(chars: readonly Char[]): TextStyle {
  // Most sets (a word, a line) share one style: find that out without building any array.
  let first: Char | undefined;
  let uniform = true;
  for (const c of chars) {
    if (isWhite(c.ch)) continue;
    if (!first) first = c;
    else if (c.size !== first.size || (c.style !== first.style && !sameStyle(c.style, first.style))) {
      uniform = false;
      break;
    }
  }
  if (first && uniform) return { size: first.size, bold: first.style.bold, italic: first.style.italic, color: first.style.color, font: first.style.font };
  const solid = first ? chars.filter((c) => !isWhite(c.ch)) : chars;
  if (!solid.length) return { size: 0, bold: false, italic: false, color: '#000000', font: '' };
  let bold = 0;
  let italic = 0;
  for (const c of solid) {
    if (c.style.bold) bold++;
    if (c.style.italic) italic++;
  }
  return {
    size: upperMedian(solid.map((c) => c.size)),
    bold: bold * 2 > solid.length,
    italic: italic * 2 > solid.length,
    color: mostFrequent(solid.map((c) => c.style.color)) ?? '#000000',
    font: mostFrequent(solid.map((c) => c.style.font)) ?? '',
  };
}

/** "rtl" when characters of right-to-left scripts outnumber Latin, Greek and Cyrillic letters. */
export function directionOfChars(chars: readonly Char[]): Direction {
  return directionOfRuns([{ chars }]);
}

function directionOfRuns(runs: readonly { chars: readonly Char[] }[]): Direction {
  let rtl = 0;
  let ltr = 0;
  for (const run of runs) {
    for (const c of run.chars) {
      const cp = c.ch.charCodeAt(0);
      if (isRtlCode(cp)) rtl++;
      else if ((cp >= 0x41 && cp <= 0x5a) || (cp >= 0x61 && cp <= 0x7a) || (cp >= 0xc0 && cp <= 0x24f) || (cp >= 0x370 && cp <= 0x4ff)) ltr++;
    }
  }
  return rtl > ltr ? 'rtl' : 'ltr';
}

// ---------------------------------------------------------------------------------------------
// Runs

export interface Run extends Extent {
  chars: Char[];
  /** The size of the run's first character. */
  size: number;
}

/**
 * Horizontal gap from p to c, whichever side c lies on; 0 when they overlap by more than half
 * the narrower of the two.
 */
function gapBetween(p: Extent, c: Extent): number {
  const narrower = Math.min(p.x1 - p.x0, c.x1 - c.x0);
  if (horizontalOverlap(p, c) > 0.5 * narrower) return 0;
  return Math.max(c.x0 - p.x1, p.x0 - c.x1);
}

/** Characters in content order → runs: stretches of text on one baseline. */
export function buildRuns(chars: readonly Char[]): Run[] {
  const runs: Run[] = [];
  let run: Run | null = null;
  const close = () => {
    if (run && run.chars.some((c) => !isWhite(c.ch))) runs.push(run);
    run = null;
  };
  for (const c of chars) {
    if (!run) {
      run = { chars: [c], x0: c.x0, y0: c.y0, x1: c.x1, y1: c.y1, size: c.size };
      continue;
    }
    const r: Run = run;
    const p = r.chars[r.chars.length - 1];
    const s = Math.max(c.size, r.size);
    // The gap to the right or to the left of p (the smaller side is never the one in range).
    const gap = gapBetween(p, c);
    const joins = gap > -0.35 * s && gap < 1.2 * s && verticalOverlapRatio(r, c) > 0.5 && Math.abs(c.size - r.size) < 0.35 * s;
    if (!joins) {
      close();
      run = { chars: [c], x0: c.x0, y0: c.y0, x1: c.x1, y1: c.y1, size: c.size };
      continue;
    }
    // Tightly justified text can set words closer than the threshold; where the engine saw a
    // word break and the glyphs do not touch, that is a space too.
    const wordBreak = gap > 0.18 * s || (c.spaceBefore === true && gap > 0.05 * s);
    if (wordBreak && !isWhite(c.ch) && !isWhite(p.ch)) {
      const x = Math.min(p.x1, c.x1);
      r.chars.push({ ch: ' ', i: -1, x0: x, y0: p.y0, x1: x, y1: p.y1, size: p.size, style: p.style, spaceBefore: false });
    }
    r.chars.push(c);
    r.x0 = Math.min(r.x0, c.x0);
    r.y0 = Math.min(r.y0, c.y0);
    r.x1 = Math.max(r.x1, c.x1);
    r.y1 = Math.max(r.y1, c.y1);
  }
  close();
  return runs;
}

// ---------------------------------------------------------------------------------------------
// Lines, cells, words

/** Runs in reading order for a direction: right edges descending, or left edges ascending. */
function orderRuns(runs: readonly Run[], dir: Direction): Run[] {
  return dir === 'rtl' ? runs.slice().sort((a, b) => b.x1 - a.x1) : runs.slice().sort((a, b) => a.x0 - b.x0);
}

/** The characters of runs in reading order, one space between runs unless one is there already. */
function joinRuns(runs: readonly Run[]): { chars: Char[]; text: string } {
  const dir = directionOfRuns(runs);
  const chars: Char[] = [];
  let text = '';
  for (const run of orderRuns(runs, dir)) {
    if (text && !/\s$/.test(text) && !isWhite(run.chars[0].ch)) text += ' ';
    for (const c of run.chars) {
      chars.push(c);
      text += c.ch;
    }
  }
  return { chars, text: text.replace(/\s+/g, ' ').trim() };
}

/** Words: whitespace ends a word, and so does a gap wider than 0.22 × the character's size. */
export function buildWords(chars: readonly Char[]): Word[] {
  const words: Word[] = [];
  let current: Char[] = [];
  let text = '';
  const close = () => {
    if (current.length) {
      const e = unionExtent(current);
      words.push({ text, box: boxOf(e.x0, e.y0, e.x1, e.y1), ...styleOf(current) });
    }
    current = [];
    text = '';
  };
  for (const c of chars) {
    if (isWhite(c.ch)) {
      close();
      continue;
    }
    const p = current[current.length - 1];
    if (p && gapBetween(p, c) > 0.22 * c.size) close();
    current.push(c);
    text += c.ch;
  }
  close();
  return words;
}

/** Characters of a cell, kept beside the record for the style of lines split from it. */
const cellChars = new WeakMap<Cell, Char[]>();

function cellOf(runs: readonly Run[]): Cell {
  const { chars, text } = joinRuns(runs);
  const e = unionExtent(runs);
  const cell: Cell = { text, box: boxOf(e.x0, e.y0, e.x1, e.y1), words: buildWords(chars) };
  cellChars.set(cell, chars);
  return cell;
}

function lineOf(runs: Run[]): Line {
  const dir = directionOfRuns(runs);
  // Cells: a run starts a new cell when it begins well to the right of the cell so far.
  const groups: Run[][] = [];
  let right = -Infinity;
  for (const run of runs.slice().sort((a, b) => a.x0 - b.x0)) {
    const cell = groups[groups.length - 1];
    const prev = cell?.[cell.length - 1];
    if (!cell || run.x0 >= right + 1.6 * Math.max(run.size, prev!.size)) {
      groups.push([run]);
      right = run.x1;
    } else {
      cell.push(run);
      right = Math.max(right, run.x1);
    }
  }
  const cells = groups.map(cellOf);
  if (dir === 'rtl') cells.reverse();
  const e = unionExtent(runs);
  // An ordinary line is one cell: its text and words are the cell's.
  const joined = cells.length === 1 ? null : joinRuns(runs);
  return {
    text: joined ? joined.text : cells[0].text,
    box: boxOf(e.x0, e.y0, e.x1, e.y1),
    dir,
    words: joined ? buildWords(joined.chars) : cells[0].words,
    cells,
    ...styleOf(runs.length === 1 ? runs[0].chars : runs.flatMap((r) => r.chars)),
  };
}

/** Runs → lines: runs sharing a baseline and a size, sorted by y, then x. */
export function buildLines(runs: readonly Run[]): Line[] {
  const byCentre = runs.slice().sort((a, b) => (a.y0 + a.y1) / 2 - (b.y0 + b.y1) / 2);
  const groups: Run[][] = [];
  for (const run of byCentre) {
    const group = groups.find((g) => {
      const first = g[0];
      return verticalOverlapRatio(first, run) > 0.6 && Math.abs(first.size - run.size) < 0.45 * Math.max(first.size, run.size);
    });
    if (group) group.push(run);
    else groups.push([run]);
  }
  return groups.map(lineOf).sort((a, b) => a.box.y - b.box.y || a.box.x - b.box.x);
}

// ---------------------------------------------------------------------------------------------
// Tables

const right = (b: Box) => b.x + b.w;
const bottom = (b: Box) => b.y + b.h;

function aligned(a: Line, b: Line): boolean {
  const t = 1.2 * Math.max(a.size, b.size);
  const matches = (from: Line, to: Line) =>
    from.cells.filter(
      (c) => to.cells.some((d) => Math.abs(c.box.x - d.box.x) <= t) || to.cells.some((d) => Math.abs(right(c.box) - right(d.box)) <= t),
    ).length;
  return Math.min(matches(a, b), matches(b, a)) >= Math.min(2, a.cells.length, b.cells.length);
}

function lineForCell(line: Line, cell: Cell): Line {
  return { ...line, text: cell.text, box: cell.box, words: cell.words, cells: [cell] };
}

/**
 * Lines of a table → rows of cells, one per column. Columns start where cell edges line up: left
 * edges, or for a right-to-left table right edges, whose cells are set flush right (their left
 * edges are ragged). Rows of a right-to-left table list their cells from the right.
 */
function buildTable(lines: Line[]): Table {
  const multi = lines.filter((l) => l.cells.length >= 2);
  const m = upperMedian(multi.map((l) => l.size));
  const rtl = multi.filter((l) => l.dir === 'rtl').length * 2 > multi.length;
  // Distance along the reading direction: from the left, or from the right (mirrored).
  const anchor = (c: Cell) => (rtl ? -right(c.box) : c.box.x);
  const anchors = multi.flatMap((l) => l.cells.map(anchor)).sort((a, b) => a - b);
  const starts: number[] = [];
  for (const a of anchors) if (!starts.length || a > starts[starts.length - 1] + 1.5 * m) starts.push(a);
  const columnOf = (c: Cell) => {
    let col = 0;
    starts.forEach((start, k) => {
      if (start - m <= anchor(c)) col = k;
    });
    return col;
  };
  const lefts = starts.map(() => Infinity);
  const rows = lines.map((line) => {
    const parts: Cell[][] = starts.map(() => []);
    for (const cell of line.cells) parts[columnOf(cell)].push(cell);
    return parts.map((found, k): TableCell => {
      if (!found.length) return { text: '', box: { x: 0, y: line.box.y, w: 0, h: line.box.h }, lines: [] };
      const box = unionBox(found.map((c) => c.box));
      lefts[k] = Math.min(lefts[k], box.x);
      return { text: found.map((c) => c.text).join(' '), box, lines: found.map((c) => lineForCell(line, c)) };
    });
  });
  // Left edge of each column, from the left of the page.
  const colX = rtl ? lefts.slice().reverse() : starts;
  return { box: unionBox(lines.map((l) => l.box)), rows, colX };
}

const averageLength = (texts: readonly string[]) => texts.reduce((n, t) => n + t.length, 0) / Math.max(1, texts.length);

/**
 * A column whose cells average 48 characters or more holds running text: side by side with
 * another column of text it is a two-column page, not a table (short lines at paragraph ends
 * would otherwise bring the average of all cells down).
 */
function hasProseColumn(table: Table): boolean {
  return table.colX.some((_, k) => averageLength(table.rows.map((row) => row[k].text).filter((t) => t.length > 0)) >= 48);
}

/** Finds tables among the page's lines; returns them and the lines they consumed. */
export function findTables(lines: readonly Line[]): { tables: Table[]; consumed: Set<Line> } {
  const tables: Table[] = [];
  const consumed = new Set<Line>();
  let i = 0;
  while (i < lines.length) {
    const first = lines[i];
    if (first.cells.length < 2) {
      i++;
      continue;
    }
    const candidate = [first];
    let j = i + 1;
    for (; j < lines.length; j++) {
      const next = lines[j];
      const last = candidate[candidate.length - 1];
      if (next.box.y > bottom(last.box) + 2.2 * Math.max(next.size, last.size)) break;
      if (next.cells.length >= 2 && aligned(last, next)) {
        candidate.push(next);
        continue;
      }
      const minLeft = Math.min(...candidate.map((l) => l.box.x));
      if (next.cells.length === 1 && next.box.x > minLeft - 2 && (lines[j + 1]?.cells.length ?? 0) >= 2) {
        candidate.push(next);
        continue;
      }
      break;
    }
    const multi = candidate.filter((l) => l.cells.length >= 2);
    const cells = multi.flatMap((l) => l.cells);
    const table = multi.length >= 2 && averageLength(cells.map((c) => c.text)) < 48 ? buildTable(candidate) : null;
    if (table && !hasProseColumn(table)) {
      tables.push(table);
      for (const l of candidate) consumed.add(l);
      i = j;
    } else i++;
  }
  return { tables, consumed };
}

// ---------------------------------------------------------------------------------------------
// Blocks

const BULLETS = '•●▪◦○■□➢►\\-–—*·';
const LIST_MARKER = new RegExp(
  `^(?:([${BULLETS}])|(\\(?\\d{1,3}[.)]|\\(?[A-Za-z][.)]|[ivxIVX]{1,4}[.)]|[\\u0660-\\u0669]{1,3}[.)\\-]))(?=\\s)`,
);

/** The list marker at the start of a text, when it is followed by whitespace. */
export function listMarker(text: string): { ordered: boolean; marker: string } | null {
  const m = LIST_MARKER.exec(text);
  if (!m) return null;
  return m[1] ? { ordered: false, marker: m[1] } : { ordered: true, marker: m[2] };
}

/** Line texts joined by spaces; a hyphen at a line end before a lower-case letter joins the word. */
export function joinLines(lines: readonly Line[]): string {
  let text = '';
  for (const line of lines) {
    if (!text) text = line.text;
    else if (/[-\u2010]$/.test(text) && /^[a-z]/.test(line.text)) text = text.slice(0, -1) + line.text;
    else text += ' ' + line.text;
  }
  return text;
}

export function alignmentOf(lines: readonly Line[], box: Box, dir: Direction): Align {
  if (!lines.length) return dir === 'rtl' ? 'right' : 'left';
  const r = Math.max(2, 0.6 * upperMedian(lines.map((l) => l.size)));
  const lefts = lines.map((l) => l.box.x - box.x);
  const rights = lines.map((l) => right(box) - right(l.box));
  if (lines.length > 1 && lines.slice(0, -1).every((_, k) => lefts[k] < r && rights[k] < r)) return 'justify';
  if (lines.every((_, k) => Math.abs(lefts[k] - rights[k]) < 1.5 * r) && lefts.some((v) => v > r)) return 'center';
  const allLeft = lefts.every((v) => v < r);
  const allRight = rights.every((v) => v < r);
  if (allRight && !allLeft) return 'right';
  if (allLeft && !allRight) return 'left';
  return dir === 'rtl' ? 'right' : 'left';
}

function closeBlock(lines: Line[]): Block {
  const text = joinLines(lines);
  const marker = listMarker(text);
  const box = unionBox(lines.map((l) => l.box));
  const dir: Direction = lines.filter((l) => l.dir === 'rtl').length * 2 > lines.length ? 'rtl' : 'ltr';
  const weights = lines.map((l) => l.text.length);
  const block: Block = {
    kind: marker ? 'listItem' : 'paragraph',
    lines,
    text,
    box,
    dir,
    align: alignmentOf(lines, box, dir),
    size: upperMedian(lines.map((l) => l.size)),
    bold: lines.every((l) => l.bold),
    italic: lines.every((l) => l.italic),
    color: mostFrequent(lines.map((l) => l.color), weights) ?? '#000000',
    font: mostFrequent(lines.map((l) => l.font), weights) ?? '',
  };
  if (marker) block.list = marker;
  return block;
}

/** A line with more than one cell becomes one line per cell, styled by that cell's characters. */
function splitCells(line: Line): Line[] {
  if (line.cells.length <= 1) return [line];
  return line.cells.map((cell) => {
    const chars = cellChars.get(cell);
    return { ...lineForCell(line, cell), dir: chars ? directionOfChars(chars) : line.dir, ...(chars ? styleOf(chars) : {}) };
  });
}

/**
 * A line's vertical extent for spacing: its box, but no taller than 1.2 × its size around the
 * box's centre. Engine boxes span the font's whole ascent and descent, which for Arabic fonts is
 * nearly twice the size, so lines at ordinary leading would seem to overlap and never join.
 */
function textBand(line: Line): { top: number; bottom: number } {
  const h = Math.min(line.box.h, 1.2 * line.size);
  const mid = line.box.y + line.box.h / 2;
  return { top: mid - h / 2, bottom: mid + h / 2 };
}

function joinsBlock(block: Line[], l: Line, pageWidth: number): boolean {
  const p = block[block.length - 1];
  const larger = Math.max(l.size, p.size);
  const gap = textBand(l).top - textBand(p).bottom;
  if (!(gap < 0.75 * larger && gap > -0.5 * p.size)) return false;
  if (!(Math.abs(l.size - p.size) < 0.15 * larger)) return false;
  if (!(horizontalOverlap(extentOfBox(l.box), extentOfBox(p.box)) > 0)) return false;
  if (l.bold !== p.bold && (l.text.length < 80 || p.text.length < 80)) return false;
  if (listMarker(l.text)) return false;
  const short =
    p.dir === 'rtl'
      ? p.box.x > Math.min(...block.map((b) => b.box.x), l.box.x) + 4 * p.size
      : right(p.box) < Math.max(...block.map((b) => right(b.box)), right(l.box)) - 4 * p.size;
  if (short && block.length > 0 && p.text && l.box.w > 0.3 * pageWidth && /[.!?:؟。]$/.test(p.text)) return false;
  return true;
}

/** Lines not in tables → blocks, grouped into columns first. */
export function buildBlocks(lines: readonly Line[], pageWidth: number): Block[] {
  const split = lines.flatMap(splitCells).sort((a, b) => a.box.y - b.box.y || a.box.x - b.box.x);
  const columns: Line[][] = [];
  for (const line of split) {
    const column = columns.find((c) => {
      const last = c[c.length - 1];
      return horizontalOverlap(extentOfBox(last.box), extentOfBox(line.box)) > -last.size && last.box.y <= line.box.y;
    });
    if (column) column.push(line);
    else columns.push([line]);
  }
  const blocks: Block[] = [];
  for (const column of columns) {
    let current: Line[] = [];
    for (const line of column) {
      if (current.length && joinsBlock(current, line, pageWidth)) current.push(line);
      else {
        if (current.length) blocks.push(closeBlock(current));
        current = [line];
      }
    }
    if (current.length) blocks.push(closeBlock(current));
  }
  return blocks;
}

// ---------------------------------------------------------------------------------------------
// Reading order

export function itemBox(item: Item): Box {
  return item.type === 'block' ? item.block.box : item.type === 'table' ? item.table.box : item.image.box;
}

/** The widest gap (over 1 point) between the items' projections on one axis; the position to cut at. */
function widestGap(items: readonly Item[], axis: 'x' | 'y'): { before: Item[]; after: Item[] } | null {
  const spans = items
    .map((item) => {
      const b = itemBox(item);
      return axis === 'y' ? { item, start: b.y, end: b.y + b.h } : { item, start: b.x, end: b.x + b.w };
    })
    .sort((a, b) => a.start - b.start);
  let furthest = spans[0].end;
  let best = 1;
  let cutAt = -1;
  for (let k = 1; k < spans.length; k++) {
    const gap = spans[k].start - furthest;
    if (gap > best) {
      best = gap;
      cutAt = k;
    }
    furthest = Math.max(furthest, spans[k].end);
  }
  if (cutAt < 0) return null;
  return { before: spans.slice(0, cutAt).map((s) => s.item), after: spans.slice(cutAt).map((s) => s.item) };
}

/** Blocks, tables and pictures in reading order, by recursive cuts; columns right first on right-to-left pages. */
export function readingOrder(items: readonly Item[], rtlPage: boolean): Item[] {
  if (items.length <= 1) return items.slice();
  const rows = widestGap(items, 'y');
  if (rows) return [...readingOrder(rows.before, rtlPage), ...readingOrder(rows.after, rtlPage)];
  const cols = widestGap(items, 'x');
  if (cols) {
    const [first, second] = rtlPage ? [cols.after, cols.before] : [cols.before, cols.after];
    return [...readingOrder(first, rtlPage), ...readingOrder(second, rtlPage)];
  }
  return items.slice().sort((a, b) => itemBox(a).y - itemBox(b).y || itemBox(a).x - itemBox(b).x);
}

// ---------------------------------------------------------------------------------------------
// The page

export interface PageInput {
  index: number;
  width: number;
  height: number;
  /** Characters in the engine's order, already in reading order where the file stored them reversed. */
  chars: readonly Char[];
  charCount: number;
  pictures: readonly Picture[];
  picturesCollected: boolean;
  tables: boolean;
}

export function buildPage(input: PageInput) {
  const lines = buildLines(buildRuns(input.chars));
  const { tables, consumed } = input.tables ? findTables(lines) : { tables: [], consumed: new Set<Line>() };
  const blocks = buildBlocks(
    lines.filter((l) => !consumed.has(l)),
    input.width,
  );
  const items: Item[] = [
    ...blocks.map((block): Item => ({ type: 'block', block })),
    ...tables.map((table): Item => ({ type: 'table', table })),
    ...input.pictures.map((image): Item => ({ type: 'image', image })),
  ];
  const rtlPage = lines.filter((l) => l.dir === 'rtl').length * 2 > lines.length;
  const pictureArea = input.pictures.reduce((n, p) => n + p.box.w * p.box.h, 0);
  const pageArea = input.width * input.height;
  return {
    index: input.index,
    width: input.width,
    height: input.height,
    lines,
    items: readingOrder(items, rtlPage),
    charCount: input.charCount,
    imageCoverage: input.picturesCollected && pageArea > 0 ? Math.min(1, pictureArea / pageArea) : 0,
  };
}
