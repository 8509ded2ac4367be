/**
 * Page text with its index maps, the boxes of character ranges of text items, and match snippets.
 * Plain data in, plain data out, so the matcher runs (and is tested) without the rendering library.
 */

/** The part of a rendering-library text item that search needs. */
export interface TextItemLike {
  str: string;
  /** [a, b, c, d, e, f]; missing entries default to the identity. */
  transform?: readonly number[];
  width: number;
  dir?: string;
  hasEOL?: boolean;
}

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

export function buildPageText(items: readonly TextItemLike[]): PageTextData {
  let length = 0;
  for (const item of items) length += item.str.length + (item.hasEOL ? 1 : 0);
  const itemOf = new Int32Array(length);
  const charOf = new Int32Array(length);
  const parts: string[] = [];
  let at = 0;
  items.forEach((item, index) => {
    parts.push(item.str);
    for (let k = 0; k < item.str.length; k++, at++) {
      itemOf[at] = index;
      charOf[at] = k;
    }
    if (item.hasEOL) {
      parts.push('\n');
      itemOf[at] = -1;
      charOf[at] = -1;
      at++;
    }
  });
  return { text: parts.join(''), items, itemOf, charOf };
}

/**
 * PDF-space box of characters [from, to) of a text item: from 0.22 em below the baseline to
 * 0.88 em above it, along the item's own baseline and up directions, as an axis-aligned rectangle.
 * Right-to-left items run from the end of their advance back to its start.
 */
export function itemBox(item: TextItemLike, from: number, to: number): Rect | null {
  const length = item.str.length;
  if (length === 0) return null;
  const t = item.transform ?? [];
  const [a, b, c, d, e, f] = [t[0] ?? 1, t[1] ?? 0, t[2] ?? 0, t[3] ?? 1, t[4] ?? 0, t[5] ?? 0];
  const u = Math.hypot(a, b) || 1;
  const v = Math.hypot(c, d) || 1;
  const [bx, by] = [a / u, b / u];
  const [ux, uy] = [c / v, d / v];
  const g = v;
  let f0 = from / length;
  let f1 = to / length;
  if (item.dir === 'rtl') [f0, f1] = [1 - f1, 1 - f0];
  const w = item.width;
  const start = [e + bx * w * f0, f + by * w * f0];
  const end = [e + bx * w * f1, f + by * w * f1];
  const xs: number[] = [];
  const ys: number[] = [];
  for (const [px, py] of [start, end]) {
    for (const k of [-0.22 * g, 0.88 * g]) {
      xs.push(px + ux * k);
      ys.push(py + uy * k);
    }
  }
  return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
}

/** One box per text item that characters [start, end) of the page text touch; line ends skipped. */
export function spanRects(page: PageTextData, start: number, end: number): Rect[] {
  const rects: Rect[] = [];
  let i = start;
  while (i < end) {
    const item = page.itemOf[i];
    if (item < 0) {
      i++;
      continue;
    }
    let lo = page.charOf[i];
    let hi = lo;
    let j = i + 1;
    while (j < end && page.itemOf[j] === item) {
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
