/**
 * The worker's page rasteriser: pages drawn by PDFium into RGBA pixels, for OCR, conversion to
 * pictures, comparison and scanned-page detection.
 */
import { withDocument, type PdfiumScope } from '../engine/core';

/** Longest side of a rendered page unless the caller asks for less. */
export const MAX_RENDER_SIDE = 10000;

const FPDF_ANNOT = 0x01;
const FPDF_REVERSE_BYTE_ORDER = 0x10;
const FPDF_PRINTING = 0x800;

export const renderMessages = {
  outOfMemory: 'PDFium: out of memory while rendering',
  noSuchPage: (n: number) => `Page ${n} does not exist.`,
} as const;

export interface RenderedPage {
  /** 0-based page index. */
  index: number;
  width: number;
  height: number;
  /** Tightly packed RGBA. */
  data: Uint8Array;
  widthPt: number;
  heightPt: number;
  /** The resolution actually used (lower than asked when the side cap applied). */
  dpi: number;
}

/** The pixel size a page of `widthPt` × `heightPt` points is rendered at: `dpi`, the longer side capped at `maxSide`. */
export function renderedSize(widthPt: number, heightPt: number, dpi: number, maxSide = MAX_RENDER_SIDE): { scale: number; width: number; height: number } {
  const scale = Math.min(dpi / 72, maxSide / Math.max(widthPt, heightPt));
  return { scale, width: Math.max(1, Math.round(widthPt * scale)), height: Math.max(1, Math.round(heightPt * scale)) };
}

/** Renders page `index` of an open document on white, with annotations unless told otherwise. */
export function renderPage(
  scope: PdfiumScope,
  index: number,
  dpi: number,
  annotations = true,
  maxSide = MAX_RENDER_SIDE,
): RenderedPage {
  const { m, mem } = scope;
  const page = scope.page(index);
  const widthPt = m.FPDF_GetPageWidthF(page);
  const heightPt = m.FPDF_GetPageHeightF(page);
  const { scale, width, height } = renderedSize(widthPt, heightPt, dpi, maxSide);
  const bitmap = m.FPDFBitmap_Create(width, height, 1);
  if (!bitmap) throw new Error(renderMessages.outOfMemory);
  try {
    m.FPDFBitmap_FillRect(bitmap, 0, 0, width, height, 0xffffffff);
    const flags = FPDF_PRINTING | FPDF_REVERSE_BYTE_ORDER | (annotations ? FPDF_ANNOT : 0);
    m.FPDF_RenderPageBitmap(bitmap, page, 0, 0, width, height, 0, flags);
    const buffer = m.FPDFBitmap_GetBuffer(bitmap);
    const stride = m.FPDFBitmap_GetStride(bitmap);
    // With the reverse byte order the engine already wrote R, G, B, A: copy the rows as they are.
    const data = new Uint8Array(width * height * 4);
    const heap = mem.u8;
    for (let y = 0; y < height; y++) data.set(heap.subarray(buffer + y * stride, buffer + y * stride + width * 4), y * width * 4);
    return { index, width, height, data, widthPt, heightPt, dpi: scale * 72 };
  } finally {
    m.FPDFBitmap_Destroy(bitmap);
  }
}

export interface RenderOptions {
  /** 0-based indexes in the order wanted; default every page. */
  pages?: number[];
  dpi?: number;
  annotations?: boolean;
  maxSide?: number;
  password?: string;
}

/**
 * Opens the document once and renders the requested pages in order, skipping indexes outside the
 * document. The callback gets each image with n (counting rendered pages from 1) and the number
 * of requested pages.
 */
export async function renderPages(
  bytes: Uint8Array,
  onPage: (image: RenderedPage, n: number, count: number) => void | Promise<void>,
  options: RenderOptions = {},
): Promise<void> {
  const { dpi = 150, annotations = true, maxSide = MAX_RENDER_SIDE, password } = options;
  await withDocument(
    bytes,
    async (scope) => {
      const wanted = options.pages ?? Array.from({ length: scope.pageCount }, (_, i) => i);
      let n = 0;
      for (const index of wanted) {
        if (!Number.isInteger(index) || index < 0 || index >= scope.pageCount) continue;
        const image = renderPage(scope, index, dpi, annotations, maxSide);
        // A long document is walked page by page: each page is let go once it is drawn.
        scope.closePage(index);
        await onPage(image, ++n, wanted.length);
      }
    },
    { password },
  );
}

/** One page; fails with "Page {n} does not exist." when there is no such page. */
export async function renderOnePage(
  bytes: Uint8Array,
  index: number,
  dpi = 150,
  options: Omit<RenderOptions, 'pages' | 'dpi'> = {},
): Promise<RenderedPage> {
  let result: RenderedPage | null = null;
  await renderPages(
    bytes,
    (image) => {
      result = image;
    },
    { ...options, pages: [index], dpi },
  );
  if (!result) throw new Error(renderMessages.noSuchPage(index + 1));
  return result;
}
