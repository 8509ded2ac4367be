/**
 * Text geometry of matches: the PDF-space boxes of characters of text items, and match snippets.
 * Plain data in, plain data out, so the matcher runs (and is tested) without the rendering library.
 * Find-and-redact and text-derived highlights use the same boxes.
 */
import { sourceRange } from '../../engine/text/items';
import { buildPageText, type TextItemLike } from '../../engine/view/textGeometry';

export type { TextItemLike };

/** A page's text: item strings concatenated, "\n" after every item that ends a line. */
export interface PageTextData {
  text: string;
  items: readonly TextItemLike[];
  /** Item index per character of `text`; −1 for the added "\n". */
  itemOf: Int32Array;
  /** Character index within the item per character of `text`; −1 for the added "\n". */
  charOf: Int32Array;
}

export type Rect = [number, number, number, number];

export interface Snippet {
  before: string;
  match: string;
  after: string;
}

/** The page text of a list of items, in the form the matcher reads. */
export function pageTextOf(items: readonly TextItemLike[]): PageTextData {
  const index = buildPageText(items);
  return { text: index.page, items, itemOf: index.itemOf, charOf: index.charOf };
}

function finite(value: number | undefined, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

/** Arabic and Latin combining marks sit on their letter and take no advance of their own. */
function isZeroAdvance(unit: number): boolean {
  return (unit >= 0x064b && unit <= 0x065f) || unit === 0x0670 || (unit >= 0x06d6 && unit <= 0x06ed) || (unit >= 0x0300 && unit <= 0x036f);
}

/** How many code units of `str` pass `test`: in all, before `from`, and before `to`. */
function countUnits(str: string, from: number, to: number, test: (unit: number) => boolean): [number, number, number] {
  let all = 0;
  let before = 0;
  let upTo = 0;
  for (let i = 0; i < str.length; i++) {
    if (!test(str.charCodeAt(i))) continue;
    all++;
    if (i < from) before++;
    if (i < to) upTo++;
  }
  return [all, before, upTo];
}

/**
 * Where characters [from, to) lie along an item, as fractions of its advance: each character
 * counts one share, except combining marks, which count none. Text without marks gets exactly
 * from/length and to/length.
 */
function advanceFractions(str: string, from: number, to: number): [number, number] {
  const [marks, before, upTo] = countUnits(str, from, to, isZeroAdvance);
  const shares = str.length - marks;
  if (marks === 0 || shares === 0) return [from / str.length, to / str.length];
  return [(from - before) / shares, (to - upTo) / shares];
}

/**
 * The advance of `text` in the units of the item's `width`: set in the item's own font
 * (`ownFont`), or, when the page font does not hold the letters under their code points, in a
 * general font of the same script, which only tells how wide letters are against each other. Null
 * when nothing can be measured (fonts not loaded yet, or no measuring outside a browser).
 */
export type AdvanceMeasure = (item: TextItemLike & { fontName?: string }, text: string) => { width: number; ownFont: boolean } | null;

let measureAdvance: AdvanceMeasure | null = null;

/** Sets how the glyph advances of an item's font are measured (the page view's fonts, in the browser). */
export function setAdvanceMeasure(measure: AdvanceMeasure | null): void {
  measureAdvance = measure;
}

const isSpace = (unit: number) => unit === 0x20 || unit === 0xa0;

/**
 * Where characters [from, to) lie along an item, measured on its font's glyphs. A line set
 * justified is wider than its glyphs: the difference went into its spaces (word spacing), or,
 * without spaces, evenly into every glyph. Null when the font cannot be measured or the
 * measurement does not fit the item (then the equal shares stand).
 */
function measuredFractions(item: TextItemLike, str: string, from: number, to: number): [number, number] | null {
  if (!measureAdvance || !(item.width > 0)) return null;
  const measured = measureAdvance(item, str);
  const measuredBefore = measureAdvance(item, str.slice(0, from));
  const measuredUpTo = measureAdvance(item, str.slice(0, to));
  if (!measured || !measuredBefore || !measuredUpTo || !(measured.width > 0)) return null;
  const [whole, before, upTo] = [measured.width, measuredBefore.width, measuredUpTo.width];
  // Another font's letters only share the line out in proportion to their widths.
  if (!measured.ownFont) return [before / whole, upTo / whole];
  // A measurement far from the item's width is another font than the one drawn.
  if (whole > item.width * 1.05 || whole < item.width * 0.5) return null;
  const [spaces, spacesBefore, spacesUpTo] = countUnits(str, from, to, isSpace);
  const slack = item.width - whole;
  const at = (width: number, spacesIn: number) =>
    slack > 0 && spaces > 0 ? (width + (slack * spacesIn) / spaces) / item.width : width / whole;
  return [at(before, spacesBefore), at(upTo, spacesUpTo)];
}

/**
 * PDF-space box of characters [from, to) of a text item: from 0.22 em below the baseline to
 * 0.88 em above it, along the item's own baseline and up directions, as an axis-aligned rectangle.
 * Right-to-left items run from the end of their advance back to its start.
 */
export function itemBox(item: TextItemLike, from: number, to: number): Rect | null {
  // Measured on the string as drawn: folded letters and supplied spaces map back to it.
  const drawn = sourceRange(item, from, to);
  if (!drawn || drawn.str.length === 0) return null;
  ({ from, to } = drawn);
  const str = drawn.str;
  const t = item.transform ?? [];
  const [a, b, c, d, e, f] = [finite(t[0], 1), finite(t[1], 0), finite(t[2], 0), finite(t[3], 1), finite(t[4], 0), finite(t[5], 0)];
  const u = Math.hypot(a, b) || 1;
  const v = Math.hypot(c, d) || 1;
  const [bx, by] = [a / u, b / u];
  const [ux, uy] = [c / v, d / v];
  const g = v;
  let [f0, f1] = measuredFractions(item, str, from, to) ?? advanceFractions(str, from, to);
  if (item.dir === 'rtl') [f0, f1] = [1 - f1, 1 - f0];
  const w = item.width;
  const xs: number[] = [];
  const ys: number[] = [];
  for (const fraction of [f0, f1]) {
    const px = e + bx * w * fraction;
    const py = f + by * w * fraction;
    for (const k of [-0.22 * g, 0.88 * g]) {
      xs.push(px + ux * k);
      ys.push(py + uy * k);
    }
  }
  return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
}

/**
 * One box per text item that characters [start, end) of the page text touch: consecutive
 * characters of the same item form one run; the "\n" added for line ends are skipped.
 */
export function spanRects(page: PageTextData, start: number, end: number): Rect[] {
  const rects: Rect[] = [];
  let i = Math.max(0, start);
  const stop = Math.min(end, page.itemOf.length);
  while (i < stop) {
    const item = page.itemOf[i];
    if (item < 0) {
      i++;
      continue;
    }
    let lo = page.charOf[i];
    let hi = lo;
    let j = i + 1;
    while (j < stop && page.itemOf[j] === item) {
      lo = Math.min(lo, page.charOf[j]);
      hi = Math.max(hi, page.charOf[j]);
      j++;
    }
    const box = itemBox(page.items[item], lo, hi + 1);
    if (box) rects.push(box);
    i = j;
  }
  return rects;
}

const CONTEXT = 36;

function collapse(text: string): string {
  return text.replace(/\s+/g, ' ');
}

/** Avoids cutting a surrogate pair in half at a context boundary. */
function safeIndex(text: string, index: number, forward: boolean): number {
  const unit = text.charCodeAt(index);
  if (index > 0 && index < text.length && unit >= 0xdc00 && unit <= 0xdfff) return forward ? index + 1 : index - 1;
  return index;
}

/** Up to 36 characters of context on each side, whitespace runs collapsed, "…" where cut. */
export function matchSnippet(text: string, start: number, end: number): Snippet {
  const from = safeIndex(text, Math.max(0, start - CONTEXT), true);
  const to = safeIndex(text, Math.min(text.length, end + CONTEXT), false);
  const before = collapse(text.slice(from, start)).trimStart();
  const after = collapse(text.slice(end, to)).trimEnd();
  return {
    before: (from > 0 ? '…' : '') + before,
    match: collapse(text.slice(start, end)),
    after: after + (to < text.length ? '…' : ''),
  };
}
