/**
 * Page plans of the document-level operations of Organize mode. Page numbers here are
 * 1-based, as the interface shows them; the plans hold 0-based indexes.
 */
import { organizeMessages, type PagePlan, type PlanEntry } from './organize';

const pageEntry = (number: number): PlanEntry => ({ kind: 'page', index: number - 1 });
const range = (count: number) => Array.from({ length: count }, (_, i) => i + 1);
const distinct = (pages: number[], count: number) =>
  [...new Set(pages)].filter((p) => Number.isInteger(p) && p >= 1 && p <= count).sort((a, b) => a - b);

/** The plan of a page order (1-based page numbers). */
export function orderPlan(order: number[]): PagePlan {
  return order.map(pageEntry);
}

/**
 * The new order after dragging `moved` pages (the one under the pointer being `dragged`)
 * onto `target`. Null when nothing changes: dropped on a moved page, or the same order.
 */
export function dragOrder(count: number, moved: number[], dragged: number, target: number): number[] | null {
  const movedSet = new Set(distinct(moved, count));
  if (!movedSet.size || movedSet.has(target) || target < 1 || target > count) return null;
  const block = [...movedSet];
  const staying = range(count).filter((p) => !movedSet.has(p));
  const position = staying.indexOf(target) + (dragged < target ? 1 : 0);
  const order = [...staying.slice(0, position), ...block, ...staying.slice(position)];
  return order.every((p, i) => p === i + 1) ? null : order;
}

/** Every page except the given ones; refused when none would remain. */
export function deletePlan(count: number, pages: number[]): PagePlan {
  const gone = new Set(distinct(pages, count));
  const plan = range(count).filter((p) => !gone.has(p)).map(pageEntry);
  if (!plan.length) throw new Error(organizeMessages.needsOnePage);
  return plan;
}

/** Every page in order, each given page followed at once by a second use of itself. */
export function duplicatePlan(count: number, pages: number[]): PagePlan {
  const twice = new Set(distinct(pages, count));
  return range(count).flatMap((p) => (twice.has(p) ? [pageEntry(p), pageEntry(p)] : [pageEntry(p)]));
}

export function reversePlan(count: number): PagePlan {
  return range(count).reverse().map(pageEntry);
}

/** Pages 1…k, the new entries, then pages k+1…end (k = 0 inserts at the front). */
export function insertPlan(count: number, after: number, entries: PlanEntry[]): PagePlan {
  const k = Math.max(0, Math.min(count, Math.floor(after)));
  const pages = range(count).map(pageEntry);
  return [...pages.slice(0, k), ...entries, ...pages.slice(k)];
}

/** The given pages left out, and every page of the other document where the lowest of them stood. */
export function replacePlan(count: number, pages: number[], other: Uint8Array, otherCount: number): PagePlan {
  const gone = distinct(pages, count);
  const incoming: PlanEntry[] = Array.from({ length: otherCount }, (_, index) => ({ kind: 'external', bytes: other, index }));
  const plan: PagePlan = [];
  for (const p of range(count)) {
    if (p === gone[0]) plan.push(...incoming);
    if (!gone.includes(p)) plan.push(pageEntry(p));
  }
  return plan;
}

/** Parts of `size` consecutive pages (0-based indexes), the last one shorter; null below 1. */
export function splitByCount(count: number, size: number): number[][] | null {
  const n = Math.floor(size);
  if (!(n >= 1) || count < 1) return null;
  const parts: number[][] = [];
  for (let start = 0; start < count; start += n) {
    parts.push(Array.from({ length: Math.min(n, count - start) }, (_, i) => start + i));
  }
  return parts;
}

/**
 * Parts that start at the given pages (1-based, e.g. the targets of top-level bookmarks):
 * pages outside the document dropped, duplicates removed, page 1 added when missing.
 * Null without any start (a document without an outline).
 */
export function splitByStarts(count: number, starts: number[]): number[][] | null {
  if (!starts.length || count < 1) return null;
  const s = distinct(starts, count);
  if (s[0] !== 1) s.unshift(1);
  return s.map((start, i) => {
    const end = i + 1 < s.length ? s[i + 1] - 1 : count;
    return Array.from({ length: end - start + 1 }, (_, j) => start - 1 + j);
  });
}

const withoutPdf = (title: string) => title.replace(/\.pdf$/i, '');

/** "{title without .pdf} - Extracted.pdf" */
export function extractedName(title: string): string {
  return `${withoutPdf(title)} - Extracted.pdf`;
}

/** "{title without .pdf} ({part}).pdf", part counted from 1. */
export function splitPartName(title: string, part: number): string {
  return `${withoutPdf(title)} (${part}).pdf`;
}
