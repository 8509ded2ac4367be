/**
 * Page layout of the scrolling page view: rows of one page (single) or two (double spread), their
 * vertical positions and each page's horizontal offset from the column's centre line. All lengths
 * are CSS pixels unless said otherwise; page sizes come in points.
 */

export const PX_PER_PT = 96 / 72;
export const PAGE_GAP = 16;
export const PAGE_PADDING = 24;
export const ZOOM_MIN = 0.1;
export const ZOOM_MAX = 8;
export const ZOOM_STEPS = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4] as const;
export const AUTO_FIT_CAP = 1.25;
export const DEFAULT_PAGE_SIZE = { width: 612, height: 792 } as const;
export const SIZE_BATCH = 50;

export type Spread = 'single' | 'double';
export type Fit = 'auto' | 'width' | 'page' | null;

export interface Size {
  width: number;
  height: number;
}

export interface LaidPage {
  page: number;
  /** Offset of the page's left edge from the column's centre line. */
  dx: number;
  width: number;
  height: number;
}

export interface Row {
  top: number;
  height: number;
  width: number;
  pages: LaidPage[];
}

export interface Layout {
  rows: Row[];
  /** Row index per page; rowOf[page - 1]. */
  rowOf: number[];
  contentWidth: number;
  contentHeight: number;
  scale: number;
}

export interface LayoutInput {
  pageCount: number;
  /** Known size of a page in points (page rotation included), or undefined. */
  sizeOf: (page: number) => Size | undefined;
  zoom: number;
  spread: Spread;
  cover: boolean;
  /** View rotation: 0, 90, 180 or 270. */
  rotation: number;
}

export function displayScale(zoom: number): number {
  return zoom * PX_PER_PT;
}

/** The size used for a page: its own, else page 1's, else US Letter; swapped for a quarter turn. */
export function pageSizeFor(sizeOf: LayoutInput['sizeOf'], page: number, rotation: number): Size {
  const own = sizeOf(page) ?? sizeOf(1) ?? DEFAULT_PAGE_SIZE;
  return rotation % 180 === 0 ? { width: own.width, height: own.height } : { width: own.height, height: own.width };
}

/** Page numbers of each row. */
export function rowPages(pageCount: number, spread: Spread, cover: boolean): number[][] {
  const rows: number[][] = [];
  if (spread === 'single') {
    for (let p = 1; p <= pageCount; p++) rows.push([p]);
    return rows;
  }
  let p = 1;
  if (cover && pageCount > 0) {
    rows.push([1]);
    p = 2;
  }
  for (; p <= pageCount; p += 2) rows.push(p + 1 <= pageCount ? [p, p + 1] : [p]);
  return rows;
}

export function computeLayout(input: LayoutInput): Layout {
  const scale = displayScale(input.zoom);
  const groups = rowPages(input.pageCount, input.spread, input.cover);
  const rows: Row[] = [];
  const rowOf = new Array<number>(input.pageCount);
  let top = PAGE_PADDING;
  let widest = 0;
  groups.forEach((group, index) => {
    const pages = group.map((page) => {
      const s = pageSizeFor(input.sizeOf, page, input.rotation);
      return { page, dx: 0, width: s.width * scale, height: s.height * scale };
    });
    let width: number;
    if (input.spread === 'double' && pages.length === 1 && input.pageCount > 1) {
      // A lone page is laid out as one half of a spread: page 1 right of the centre line, others left.
      const only = pages[0];
      only.dx = only.page === 1 ? PAGE_GAP / 2 : -only.width - PAGE_GAP / 2;
      width = only.width * 2;
    } else {
      width = pages.reduce((sum, p) => sum + p.width, 0) + PAGE_GAP * (pages.length - 1);
      let x = -width / 2;
      for (const p of pages) {
        p.dx = x;
        x += p.width + PAGE_GAP;
      }
    }
    const height = Math.max(...pages.map((p) => p.height));
    if (index > 0) top += PAGE_GAP;
    rows.push({ top, height, width, pages });
    for (const p of group) rowOf[p - 1] = index;
    top += height;
    widest = Math.max(widest, width);
  });
  return {
    rows,
    rowOf,
    scale,
    contentWidth: widest + 2 * PAGE_PADDING,
    contentHeight: rows.length ? top + PAGE_PADDING : 2 * PAGE_PADDING,
  };
}

/** Index of the first row whose bottom is at or below y (binary search); rows.length when none. */
export function firstRowAtOrBelow(rows: readonly Row[], y: number): number {
  let lo = 0, hi = rows.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (rows[mid].top + rows[mid].height >= y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** Indexes of the rows intersecting [top, bottom). */
export function rowsInRange(rows: readonly Row[], top: number, bottom: number): number[] {
  const out: number[] = [];
  for (let i = firstRowAtOrBelow(rows, top); i < rows.length && rows[i].top < bottom; i++) out.push(i);
  return out;
}

/** The page occupying most of the viewport (visible height × page width); the first wins a tie. */
export function currentPageOf(layout: Layout, scrollTop: number, viewportHeight: number): number | null {
  let best: number | null = null;
  let bestArea = -1;
  const bottom = scrollTop + viewportHeight;
  for (const i of rowsInRange(layout.rows, scrollTop, bottom)) {
    const row = layout.rows[i];
    for (const p of row.pages) {
      const visible = Math.max(0, Math.min(row.top + p.height, bottom) - Math.max(row.top, scrollTop));
      const area = visible * p.width;
      if (area > bestArea) {
        bestArea = area;
        best = p.page;
      }
    }
  }
  return best;
}

/** Next zoom step above the zoom, else the largest. */
export function zoomStepUp(zoom: number): number {
  return ZOOM_STEPS.find((s) => s > zoom + 0.001) ?? ZOOM_STEPS[ZOOM_STEPS.length - 1];
}

/** Last zoom step below the zoom, else the smallest. */
export function zoomStepDown(zoom: number): number {
  for (let i = ZOOM_STEPS.length - 1; i >= 0; i--) if (ZOOM_STEPS[i] < zoom - 0.001) return ZOOM_STEPS[i];
  return ZOOM_STEPS[0];
}

export function clampZoom(zoom: number): number {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom));
}

/** Zoom after a Ctrl/Cmd-wheel step. */
export function wheelZoom(zoom: number, deltaY: number): number {
  return clampZoom(zoom * Math.exp(-deltaY * 0.0025));
}

/** Zoom that realises a fit mode for the reference page (page 1, view rotation applied). */
export function fitZoom(fit: Exclude<Fit, null>, page1: Size, spread: Spread, viewport: Size): number {
  const columns = spread === 'double' ? 2 : 1;
  const groupWidth = page1.width * columns + PAGE_GAP * (columns - 1);
  const widthFit = (viewport.width - 2 * PAGE_PADDING - 8) / (groupWidth * PX_PER_PT);
  const heightFit = (viewport.height - 2 * PAGE_PADDING) / (page1.height * PX_PER_PT);
  let zoom: number;
  if (fit === 'width') zoom = widthFit;
  else if (fit === 'page') zoom = Math.min(widthFit, heightFit);
  else zoom = page1.width > page1.height ? Math.min(widthFit, heightFit) : Math.min(widthFit, AUTO_FIT_CAP);
  return clampZoom(zoom);
}

export interface NavigationRequest {
  page: number;
  /** PDF-space y coordinate on the page. */
  top?: number;
  /** Do nothing when the page's row is already fully visible. */
  ifNeeded?: boolean;
}

/**
 * Scroll top that shows a requested page, or null when nothing should move (unknown page, or
 * `ifNeeded` and the row is fully visible).
 */
export function navigationTarget(
  layout: Layout,
  request: NavigationRequest,
  view: { scrollTop: number; viewportHeight: number; rotation: number; pageHeightPt?: number },
): number | null {
  const rowIndex = layout.rowOf[request.page - 1];
  if (rowIndex === undefined) return null;
  const row = layout.rows[rowIndex];
  let target = row.top - 12;
  if (typeof request.top === 'number' && view.rotation === 0) {
    const h = view.pageHeightPt ?? row.height / layout.scale;
    target = row.top + Math.max(0, (h - request.top) * layout.scale) - 24;
  }
  if (request.ifNeeded && row.top >= view.scrollTop && row.top + row.height <= view.scrollTop + view.viewportHeight) return null;
  return Math.max(0, target);
}

/** Scroll position that keeps the current page in place when the layout changes. */
export function keepPlace(
  oldLayout: Layout,
  newLayout: Layout,
  page: number,
  scroll: { top: number; left: number; viewportWidth: number },
): { top: number; left: number } | null {
  const oldRow = oldLayout.rows[oldLayout.rowOf[page - 1]];
  const newRow = newLayout.rows[newLayout.rowOf[page - 1]];
  if (!oldRow || !newRow) return null;
  const top = newRow.top + ((scroll.top - oldRow.top) / Math.max(1, oldRow.height)) * newRow.height;
  const oldArea = Math.max(oldLayout.contentWidth, scroll.viewportWidth);
  const newArea = Math.max(newLayout.contentWidth, scroll.viewportWidth);
  const left = ((scroll.left + scroll.viewportWidth / 2) / oldArea) * newArea - scroll.viewportWidth / 2;
  return { top, left };
}

/** Page-field input: a page label (any case, trimmed) or a number 1…count, Arabic-Indic digits allowed. */
export function parsePageInput(text: string, pageCount: number, labels: readonly string[] | null): number | null {
  const trimmed = text.trim();
  if (labels) {
    const lower = trimmed.toLowerCase();
    const i = labels.findIndex((l) => l.trim().toLowerCase() === lower);
    if (i >= 0 && trimmed !== '') return i + 1;
  }
  const ascii = trimmed.replace(/[\u0660-\u0669]/g, (d) => String(d.charCodeAt(0) - 0x0660));
  if (!/^\d+$/.test(ascii)) return null;
  const n = Number(ascii);
  return n >= 1 && n <= pageCount ? n : null;
}

// ------------------------------------------------------------------ thumbnails pane

export const THUMB_WIDTH = 112;
/** Entry = padding 4 + picture + gap 4 + label line 16 + padding 4; entries 12 apart, 12 at the ends. */
export const THUMB_ENTRY_EXTRA = 28;
const ENTRY_GAP = 12;
const LIST_PADDING = 12;

/** Vertical slots of the entries (top and height), from the known page sizes. */
export function thumbnailSlots(count: number, sizeOf: (page: number) => { width: number; height: number } | undefined): { rows: Row[]; height: number } {
  const fallback = sizeOf(1) ?? DEFAULT_PAGE_SIZE;
  const rows: Row[] = [];
  let top = LIST_PADDING;
  for (let p = 1; p <= count; p++) {
    const size = sizeOf(p) ?? fallback;
    const height = Math.round((THUMB_WIDTH * size.height) / size.width) + THUMB_ENTRY_EXTRA;
    rows.push({ top, height, width: THUMB_WIDTH, pages: [] });
    top += height + ENTRY_GAP;
  }
  return { rows, height: count === 0 ? 0 : top - ENTRY_GAP + LIST_PADDING };
}
