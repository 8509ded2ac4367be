/**
 * Page ranges as the user writes them ("1-3, 5, 8-"): one syntax and one parser for every dialog
 * and for the copilot. Ranges hold 0-based page indexes; the text uses 1-based page numbers.
 */

/** One range: 0-based page indexes, ascending and contiguous. */
export type PageRange = number[];
/** Ranges in the order written; the same page may appear in several of them. */
export type RangeList = PageRange[];

export type PageChoice = 'all' | 'current' | 'custom';

const ARABIC_INDIC_ZERO = 0x0660;
// Digits, optional spaces, then optionally a dash (hyphen or en dash), optional spaces and digits.
const PART = /^(\d*)\s*(?:([-\u2013])\s*(\d*))?$/;

function asciiDigits(text: string): string {
  return text.replace(/[\u0660-\u0669]/g, (d) => String(d.charCodeAt(0) - ARABIC_INDIC_ZERO));
}

function range(from: number, to: number): PageRange {
  const out: PageRange = [];
  for (let i = from; i <= to; i++) out.push(i);
  return out;
}

/**
 * Parses a page-range text for a document of `pageCount` pages. Returns null when the text is
 * empty or when any part is invalid (never a partial result); never throws.
 */
export function parseRanges(text: string, pageCount: number): RangeList | null {
  if (typeof text !== 'string') return null;
  const parts = asciiDigits(text)
    .split(/[,\u060C;]/)
    .map((p) => p.trim())
    .filter((p) => p.length > 0);
  if (parts.length === 0) return null;
  const result: RangeList = [];
  for (const part of parts) {
    const m = PART.exec(part);
    if (!m) return null;
    const [, first, dash, second] = m;
    if (!first && !second) return null; // a lone dash
    const a = first ? Number(first) : 1;
    const b = dash ? (second ? Number(second) : pageCount) : a;
    if (!Number.isSafeInteger(a) || !Number.isSafeInteger(b)) return null;
    if (a < 1 || b > pageCount || a > b) return null;
    result.push(range(a - 1, b - 1));
  }
  return result;
}

/** The union of a range list's indexes, without duplicates, ascending. */
export function pageSetOf(ranges: RangeList): number[] {
  return [...new Set(ranges.flat())].sort((x, y) => x - y);
}

/** Consecutive chunks of `size` pages; the last one may be shorter. Callers pass size ≥ 1. */
export function chunkRanges(pageCount: number, size: number): RangeList {
  const out: RangeList = [];
  if (!(size >= 1)) return out;
  const step = Math.floor(size);
  for (let start = 0; start < pageCount; start += step) out.push(range(start, Math.min(start + step, pageCount) - 1));
  return out;
}

/**
 * The page set (0-based indexes) chosen by the page-range control: every page, the current page
 * alone (clamped into 1…n), or the parsed custom text — null when that text does not parse.
 */
export function resolvePageChoice(
  choice: PageChoice,
  customText: string,
  pageCount: number,
  currentPage: number,
): number[] | null {
  if (choice === 'all') return range(0, pageCount - 1);
  if (choice === 'current') {
    const page = Math.min(Math.max(Math.round(currentPage) || 1, 1), Math.max(pageCount, 1));
    return [page - 1];
  }
  const ranges = parseRanges(customText, pageCount);
  return ranges ? pageSetOf(ranges) : null;
}
