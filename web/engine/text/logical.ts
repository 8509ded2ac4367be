/**
 * Putting right-to-left text back into reading order. Many Arabic and Hebrew PDFs draw a line's
 * glyphs from left to right, so the characters come out of the file reversed, and extraction
 * engines that reorder them still misplace neutrals such as the period of "١." next to a number.
 * Where the glyphs are drawn is what a reader sees, so a line holding right-to-left text is read
 * from its glyph positions: right-to-left runs from the right, numbers and Latin words inside
 * them left to right, brackets facing the text they enclose.
 */
import { firstStrongClass, isRtlCode, isStrongLtrCode, mirrorBrackets, type DirClass, type Direction } from './script';

/** A character with its box; y grows downward or upward, only overlaps are compared. */
export interface PlacedChar {
  ch: string;
  x0: number;
  x1: number;
  y0: number;
  y1: number;
}

/**
 * Visual order → reading order of a sequence of pieces whose resolved classes are given, for
 * text of one embedding level: with a right-to-left base everything is reversed and the
 * left-to-right runs turned back; with a left-to-right base only the right-to-left runs are
 * reversed. Returns the indexes of the pieces in reading order.
 */
export function readingOrder(classes: readonly DirClass[], base: Direction): number[] {
  const order = classes.map((_, i) => i);
  const flip = base === 'rtl' ? 'L' : 'R';
  if (base === 'rtl') order.reverse();
  for (let i = 0; i < order.length; ) {
    if (classes[order[i]] !== flip) {
      i++;
      continue;
    }
    let j = i;
    while (j < order.length && classes[order[j]] === flip) j++;
    const run = order.slice(i, j).reverse();
    order.splice(i, j - i, ...run);
    i = j;
  }
  return order;
}

/** "rtl" when right-to-left characters outnumber the strong left-to-right letters. */
export function majorityDirection(text: string): Direction {
  let rtl = 0;
  let ltr = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0)!;
    if (isRtlCode(cp)) rtl++;
    else if (isStrongLtrCode(cp)) ltr++;
  }
  return rtl > ltr ? 'rtl' : 'ltr';
}

function sameBaseline(a: PlacedChar, b: PlacedChar): boolean {
  const top = Math.max(Math.min(a.y0, a.y1), Math.min(b.y0, b.y1));
  const bottom = Math.min(Math.max(a.y0, a.y1), Math.max(b.y0, b.y1));
  const h = Math.min(Math.abs(a.y1 - a.y0), Math.abs(b.y1 - b.y0));
  return h > 0 ? (bottom - top) / h > 0.5 : bottom >= top;
}

const centre = (c: PlacedChar) => (c.x0 + c.x1) / 2;
const heightOf = (c: PlacedChar) => Math.abs(c.y1 - c.y0);

/** Arabic and Hebrew marks and Latin combining accents: drawn over the letter they follow. */
function isMark(cp: number): boolean {
  return (
    (cp >= 0x0300 && cp <= 0x036f) ||
    (cp >= 0x0591 && cp <= 0x05c7) ||
    (cp >= 0x0610 && cp <= 0x061a) ||
    (cp >= 0x064b && cp <= 0x065f) ||
    cp === 0x0670 ||
    (cp >= 0x06d6 && cp <= 0x06ed)
  );
}

/** Neutral clusters take their neighbours' class when both agree, else the base direction. */
export function resolveNeutrals(classes: readonly (DirClass | null)[], base: Direction): DirClass[] {
  const baseClass: DirClass = base === 'rtl' ? 'R' : 'L';
  const out: DirClass[] = new Array(classes.length);
  for (let i = 0; i < classes.length; ) {
    if (classes[i]) {
      out[i] = classes[i]!;
      i++;
      continue;
    }
    let j = i;
    while (j < classes.length && !classes[j]) j++;
    const before = i > 0 ? out[i - 1] : baseClass;
    const after = j < classes.length ? classes[j]! : baseClass;
    for (let k = i; k < j; k++) out[k] = before === after ? before : baseClass;
    i = j;
  }
  return out;
}

const OPENING = new Set(['(', '[', '{', '<', '«']);
const CLOSING = new Set([')', ']', '}', '>', '»']);

/**
 * Groups a stretch into clusters that move as one: a mark stays with the letter before it, and
 * the parts of a ligature (characters sharing one glyph box) stay together in the engine's order.
 */
function clustersOf<T extends PlacedChar>(stretch: readonly T[]): T[][] {
  const clusters: T[][] = [];
  for (const c of stretch) {
    const last = clusters[clusters.length - 1];
    const prev = last?.[last.length - 1];
    const tolerance = 0.15 * Math.max(heightOf(c), prev ? heightOf(prev) : 0);
    const sharesGlyph = prev && Math.abs(prev.x0 - c.x0) < tolerance && Math.abs(prev.x1 - c.x1) < tolerance && prev.x1 - prev.x0 > tolerance;
    if (last && (isMark(c.ch.codePointAt(0) ?? 0) || sharesGlyph)) last.push(c);
    else clusters.push([c]);
  }
  return clusters;
}

/** One stretch with right-to-left text in the order a reader reads it, from where its glyphs lie. */
function reorderStretch<T extends PlacedChar>(stretch: readonly T[]): T[] {
  const clusters = clustersOf(stretch);
  const visual = clusters.map((_, k) => k).sort((a, b) => centre(clusters[a][0]) - centre(clusters[b][0]) || a - b);
  const base = majorityDirection(stretch.map((c) => c.ch).join(''));
  const classes = resolveNeutrals(visual.map((k) => firstStrongClass(clusters[k].map((c) => c.ch).join(''))), base);
  const order = readingOrder(classes, base);
  const out: T[] = [];
  const rtlChars = new Set<T>();
  for (const v of order) {
    for (const c of clusters[visual[v]]) {
      out.push(c);
      if (classes[v] === 'R') rtlChars.add(c);
    }
  }
  // Read from the right, a bracket drawn inside right-to-left text shows its partner's shape;
  // when the engine handed the shape's character, the first bracket read is a closing one.
  const firstBracket = out.find((c) => rtlChars.has(c) && (OPENING.has(c.ch) || CLOSING.has(c.ch)));
  if (firstBracket && CLOSING.has(firstBracket.ch)) {
    return out.map((c) => (rtlChars.has(c) && mirrorBrackets(c.ch) !== c.ch ? { ...c, ch: mirrorBrackets(c.ch) } : c));
  }
  return out;
}

/**
 * The characters in reading order. Each stretch of consecutive characters on one baseline that
 * holds right-to-left text is put in the order a reader reads it, from where its glyphs are
 * drawn, whatever order the file (or the engine) gave; other text keeps its order. Returns the
 * input array itself when nothing changed.
 */
export function toLogicalOrder<T extends PlacedChar>(chars: readonly T[]): readonly T[] {
  // Most pages hold no right-to-left text at all.
  let any = false;
  for (let k = 0; k < chars.length && !any; k++) any = isRtlCode(chars[k].ch.charCodeAt(0));
  if (!any) return chars;
  let out: T[] | null = null;
  for (let start = 0; start < chars.length; ) {
    let end = start + 1;
    while (
      end < chars.length &&
      sameBaseline(chars[end - 1], chars[end]) &&
      Math.abs(centre(chars[end]) - centre(chars[end - 1])) < 6 * Math.max(heightOf(chars[end]), 1)
    )
      end++;
    let rtl = false;
    for (let k = start; k < end && !rtl; k++) rtl = isRtlCode(chars[k].ch.charCodeAt(0));
    if (end - start > 1 && rtl) {
      const ordered = reorderStretch(chars.slice(start, end));
      if (ordered.some((c, k) => c !== chars[start + k])) {
        out ??= chars.slice();
        for (let k = 0; k < ordered.length; k++) out[start + k] = ordered[k];
      }
    }
    start = end;
  }
  return out ?? chars;
}
