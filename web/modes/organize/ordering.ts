/**
 * Page orders of the organize operations, as lists of 1-based page numbers of the current document.
 * A number's first occurrence moves that page; a repeated number is a copy of it.
 */

/** Selection after a click on a thumbnail (modifier = Ctrl or Command). */
export function clickSelection(
  selection: readonly number[],
  page: number,
  mods: { toggle: boolean; range: boolean },
  anchor: number | null,
): number[] {
  if (mods.range && anchor !== null) {
    const [lo, hi] = anchor <= page ? [anchor, page] : [page, anchor];
    return range(lo, hi);
  }
  if (mods.toggle) return normalizeSelection(selection.includes(page) ? selection.filter((p) => p !== page) : [...selection, page]);
  return [page];
}

export function normalizeSelection(pages: readonly number[], pageCount = Infinity): number[] {
  return [...new Set(pages)].filter((p) => p >= 1 && p <= pageCount).sort((a, b) => a - b);
}

export function range(from: number, to: number): number[] {
  const out: number[] = [];
  for (let p = from; p <= to; p++) out.push(p);
  return out;
}

/**
 * Order after dropping the moved pages on `target`. Null when nothing changes: dropped on a moved
 * page, or the order is the same.
 */
export function reorderAfterDrop(pageCount: number, moved: readonly number[], dragged: number, target: number): number[] | null {
  const movedSet = new Set(moved);
  if (movedSet.has(target)) return null;
  const staying = range(1, pageCount).filter((p) => !movedSet.has(p));
  const at = staying.indexOf(target);
  if (at < 0) return null;
  const insertAt = at + (dragged < target ? 1 : 0);
  const block = [...moved].sort((a, b) => a - b);
  const order = [...staying.slice(0, insertAt), ...block, ...staying.slice(insertAt)];
  return order.every((p, i) => p === i + 1) ? null : order;
}

/** All pages but the given ones; null when none would remain. */
export function deleteOrder(pageCount: number, pages: readonly number[]): number[] | null {
  const gone = new Set(pages);
  const order = range(1, pageCount).filter((p) => !gone.has(p));
  return order.length === 0 ? null : order;
}

/** Every page in order, each given page followed immediately by a copy of itself. */
export function duplicateOrder(pageCount: number, pages: readonly number[]): number[] {
  const dup = new Set(pages);
  return range(1, pageCount).flatMap((p) => (dup.has(p) ? [p, p] : [p]));
}

export function reverseOrder(pageCount: number): number[] {
  return range(1, pageCount).reverse();
}

export type OrderSlot<T> = { page: number } | { insert: T };

/** Pages 1…k, the new entries, pages k+1…end (k = 0 inserts at the front). */
export function insertOrder<T>(pageCount: number, k: number, entries: readonly T[]): OrderSlot<T>[] {
  const pages = range(1, pageCount).map((page) => ({ page }));
  return [...pages.slice(0, k), ...entries.map((insert) => ({ insert })), ...pages.slice(k)];
}

/** Pages with the given ones left out and every page of the other document where the lowest given page stood. */
export function replaceOrder<T>(pageCount: number, pages: readonly number[], others: readonly T[]): OrderSlot<T>[] {
  const gone = new Set(pages);
  const lowest = Math.min(...pages);
  const out: OrderSlot<T>[] = [];
  for (let p = 1; p <= pageCount; p++) {
    if (p === lowest) out.push(...others.map((insert) => ({ insert })));
    if (!gone.has(p)) out.push({ page: p });
  }
  return out;
}

/** Consecutive parts of `size` pages (the last shorter); no plan below 1. */
export function splitByCount(pageCount: number, size: number): number[][] | null {
  if (!Number.isFinite(size) || size < 1) return null;
  const n = Math.floor(size);
  const parts: number[][] = [];
  for (let p = 1; p <= pageCount; p += n) parts.push(range(p, Math.min(pageCount, p + n - 1)));
  return parts;
}

/** Parts starting at each top-level bookmark's page; page 1 always starts the first part. */
export function splitByBookmarks(pageCount: number, bookmarkPages: readonly (number | null)[]): number[][] | null {
  if (bookmarkPages.length === 0) return null;
  const starts = normalizeSelection(bookmarkPages.filter((p): p is number => p !== null), pageCount);
  if (starts[0] !== 1) starts.unshift(1);
  return starts.map((s, i) => range(s, i + 1 < starts.length ? starts[i + 1] - 1 : pageCount));
}

function stem(title: string): string {
  return title.replace(/\.pdf$/i, '');
}

export function extractedName(title: string): string {
  return `${stem(title)} - Extracted.pdf`;
}

export function partName(title: string, part: number): string {
  return `${stem(title)} (${part}).pdf`;
}
