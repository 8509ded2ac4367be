/**
 * Reading order and folding for the text items of a rendering library (strings placed by a
 * transform, each already in reading order inside). On a line with right-to-left text the items
 * are put into the order a reader reads them from where they are drawn, whatever order the file
 * drew them in; a space is supplied where the file leaves only a gap between two words; and
 * presentation forms are folded to base letters. Each changed item keeps its library string and,
 * per character of its new string, the index of the character it came from, so boxes of matches
 * are still measured on what was drawn.
 */
import { foldText } from './fold';
import { majorityDirection, readingOrder, resolveNeutrals } from './logical';
import { firstStrongClass, isRtlCode } from './script';

export interface PlacedItem {
  str: string;
  transform?: number[];
  width: number;
  height: number;
  dir?: string;
  hasEOL?: boolean;
}

/** Where a changed item's characters came from: the library's string and an index per character (−1: supplied space). */
export interface ItemSource {
  str: string;
  index: Int32Array;
}

export type LogicalItem<T extends PlacedItem> = T & { source?: ItemSource };

/** A gap wider than this share of the font size between two words is a space. */
const SPACE_GAP = 0.102;

interface Frame {
  /** Unit baseline direction. */
  ux: number;
  uy: number;
  /** Offset of the baseline across its direction. */
  across: number;
  /** Start and end along the baseline. */
  start: number;
  end: number;
  size: number;
}

function frameOf(item: PlacedItem): Frame {
  const t = item.transform ?? [1, 0, 0, 1, 0, 0];
  const [a, b, c, d, e, f] = t.map((v) => (Number.isFinite(v) ? v : 0));
  const u = Math.hypot(a, b) || 1;
  const ux = a / u;
  const uy = b / u;
  const start = e * ux + f * uy;
  return { ux, uy, across: f * ux - e * uy, start, end: start + Math.abs(item.width), size: Math.hypot(c, d) || Math.abs(item.height) || 1 };
}

function sameLine(a: Frame, b: Frame): boolean {
  if (a.ux * b.ux + a.uy * b.uy < 0.99) return false;
  return Math.abs(a.across - b.across) < 0.5 * Math.max(a.size, b.size);
}

function hasRtl(text: string): boolean {
  for (let i = 0; i < text.length; i++) if (isRtlCode(text.charCodeAt(i))) return true;
  return false;
}

interface Working<T extends PlacedItem> {
  item: T;
  str: string;
  index: number[] | null;
  hasEOL: boolean;
}

const isSpace = (ch: string | undefined) => ch !== undefined && /\s/.test(ch);

/** Reorders one line (a run of consecutive items on one baseline) that holds right-to-left text. */
function orderLine<T extends PlacedItem>(line: Working<T>[], frames: Frame[]): Working<T>[] {
  const slots = line.map((w, k) => (w.str ? k : -1)).filter((k) => k >= 0);
  if (slots.length < 2) return line;
  const visual = slots.slice().sort((p, q) => frames[p].start - frames[q].start || p - q);
  const base = majorityDirection(line.map((w) => w.str).join(' '));
  const classes = resolveNeutrals(visual.map((k) => firstStrongClass(line[k].str)), base);
  const reading = readingOrder(classes, base).map((v) => visual[v]);
  const out = line.slice();
  const eol = line[line.length - 1].hasEOL;
  reading.forEach((k, n) => (out[slots[n]] = { ...line[k], hasEOL: false }));
  // The line still ends where it ended: after its last item in reading order.
  const last = out[slots[slots.length - 1]];
  if (eol && line[line.length - 1].str) last.hasEOL = true;
  else if (eol) out[out.length - 1] = { ...out[out.length - 1], hasEOL: true };
  // A gap the file left between two words, with no space drawn, is a space.
  for (let n = 0; n + 1 < reading.length; n++) {
    const a = out[slots[n]];
    const b = out[slots[n + 1]];
    if (isSpace(a.str[a.str.length - 1]) || isSpace(b.str[0])) continue;
    const fa = frames[reading[n]];
    const fb = frames[reading[n + 1]];
    const gap = Math.max(fb.start - fa.end, fa.start - fb.end);
    if (gap > SPACE_GAP * Math.max(fa.size, fb.size)) {
      a.index ??= Array.from(a.str, (_, i) => i);
      a.str += ' ';
      a.index.push(-1);
    }
  }
  return out;
}

/**
 * The items in reading order with folded strings. Lines without right-to-left text keep the
 * library's order; every item's string is folded. The result has as many items as the input.
 */
export function toLogicalItems<T extends PlacedItem>(items: readonly T[]): LogicalItem<T>[] {
  const work: Working<T>[] = items.map((item) => ({ item, str: item.str, index: null, hasEOL: !!item.hasEOL }));
  const frames = items.map(frameOf);
  const ordered: Working<T>[] = [];
  for (let start = 0; start < work.length; ) {
    let end = start + 1;
    while (end < work.length && !work[end - 1].hasEOL && sameLine(frames[start], frames[end])) end++;
    const line = work.slice(start, end);
    if (line.some((w) => hasRtl(w.str))) {
      const lineFrames = frames.slice(start, end);
      ordered.push(...orderLine(line, lineFrames));
    } else ordered.push(...line);
    start = end;
  }
  return ordered.map((w) => {
    const folded = foldText(w.str);
    const changed = folded.text !== w.item.str || w.index !== null;
    const out = { ...w.item, str: folded.text, hasEOL: w.hasEOL } as LogicalItem<T>;
    if (changed) {
      const base = w.index;
      out.source = { str: w.item.str, index: Int32Array.from(folded.map, (i) => (base ? base[i] : i)) };
    } else delete out.source;
    return out;
  });
}

/**
 * Characters [from, to) of a logical item as a range of the string that was drawn, for measuring
 * boxes: the smallest range of source characters that covers them (supplied spaces cover none).
 */
export function sourceRange(item: { str: string; source?: ItemSource }, from: number, to: number): { str: string; from: number; to: number } | null {
  if (!item.source) return { str: item.str, from, to };
  let lo = Infinity;
  let hi = -Infinity;
  for (let k = Math.max(0, from); k < Math.min(to, item.source.index.length); k++) {
    const i = item.source.index[k];
    if (i < 0) continue;
    lo = Math.min(lo, i);
    hi = Math.max(hi, i);
  }
  if (lo > hi) return null;
  const src = item.source.str;
  return { str: src, from: lo, to: hi + (src.codePointAt(hi)! > 0xffff ? 2 : 1) };
}

/**
 * A rendering library's text content with its string items in reading order and folded; other
 * entries (marked-content markers) keep their places. The selectable text layer built from it
 * holds the same text in the same order as search and copy read.
 */
export function toLogicalContent<C extends { items: readonly unknown[] }>(content: C): { content: C; items: LogicalItem<PlacedItem>[] } {
  const isString = (item: unknown): item is PlacedItem => typeof item === 'object' && item !== null && typeof (item as PlacedItem).str === 'string';
  const items = toLogicalItems(content.items.filter(isString));
  let k = 0;
  return { content: { ...content, items: content.items.map((item) => (isString(item) ? items[k++] : item)) }, items };
}
