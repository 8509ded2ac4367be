/**
 * Layout analysis of a document: each requested page read through the engine and rebuilt into
 * lines, blocks, tables and pictures in reading order, then headings found across all pages.
 * One engine document per analysis; nothing is kept between analyses.
 */
import { abortError } from '../../engine/jobs/protocol';
import { withDocument, type PdfiumScope } from '../../engine/pdfium/scope';
import { encodeImage } from '../images/codec';
import { buildPage } from './build';
import { createScratch, pageTransform, readChars, readPictures, type PngEncoder, type Scratch } from './read';
import type { AnalyseOptions, Block, DocumentLayout, PageLayout, PageOptions, Picture } from './types';
import { SCANNED_PAGE_MAX_CHARS } from '../jobs/scanInfo.contract';

export interface PageReadOptions extends PageOptions {
  /** Writes picture data that is not a pass-through JPEG; the worker's image encoder by default. */
  encodePng?: PngEncoder;
}

const encodePng: PngEncoder = (image) => encodeImage(image, 'png');

/** One page before heading detection. A page whose text cannot be loaded has no lines. */
export async function analysePage(s: PdfiumScope, index: number, options: PageReadOptions = {}, scratch: Scratch = createScratch(s)): Promise<PageLayout> {
  const page = s.page(index);
  const { t, width, height } = pageTransform(s, page, scratch);
  const { chars, count } = readChars(s, page, t, scratch);
  const mode = options.images ?? 'bounds';
  const pictures = await readPictures(s, page, t, scratch, mode, options.encodePng ?? encodePng);
  return buildPage({ index, width, height, chars, charCount: count, pictures, picturesCollected: mode !== 'none', tables: options.tables ?? true });
}

const blocksOf = (pages: readonly PageLayout[]): Block[] =>
  pages.flatMap((p) => p.items.flatMap((item) => (item.type === 'block' ? [item.block] : [])));

/** The rounded line size that carries the most characters (ties: the size met first); 11 without lines. */
export function bodySizeOf(pages: readonly PageLayout[]): number {
  const chars = new Map<number, number>();
  for (const page of pages) for (const line of page.lines) chars.set(Math.round(line.size), (chars.get(Math.round(line.size)) ?? 0) + line.text.length);
  let best = 11;
  let most = 0;
  for (const [size, count] of chars) {
    if (count > most) {
      best = size;
      most = count;
    }
  }
  return best;
}

/**
 * Marks headings over all analysed pages: blocks set notably larger than the body text, one level
 * per distinct size (at most three), and short bold one-line blocks at body size one level below.
 */
export function assignHeadings(pages: readonly PageLayout[]): number {
  const body = bodySizeOf(pages);
  const blocks = blocksOf(pages);
  const sizes = [...new Set(blocks.filter((b) => b.size >= 1.2 * body && b.text.length < 200).map((b) => Math.round(b.size)))].sort((a, b) => b - a);
  for (const block of blocks) {
    if (block.kind === 'listItem') continue;
    const at = sizes.indexOf(Math.round(block.size));
    if (at >= 0) {
      block.kind = 'heading';
      block.level = Math.min(3, at + 1);
    } else if (block.bold && block.lines.length === 1 && block.text.length < 90 && block.size >= 0.95 * body && !/[.:،,]$/.test(block.text)) {
      block.kind = 'heading';
      block.level = Math.min(3, sizes.length + 1);
    }
  }
  return body;
}

export interface DocumentAnalyseOptions extends AnalyseOptions {
  encodePng?: PngEncoder;
}

/** Analyses the requested pages (default all) in the given order, reporting progress after each page. */
export async function analyseDocument(bytes: Uint8Array, options: DocumentAnalyseOptions = {}): Promise<DocumentLayout> {
  const { result: pages } = await withDocument(
    bytes,
    async (s) => {
      const wanted = (options.pages ?? Array.from({ length: s.pageCount }, (_, i) => i)).filter(
        (i) => Number.isInteger(i) && i >= 0 && i < s.pageCount,
      );
      const out: PageLayout[] = [];
      const scratch = createScratch(s);
      for (const index of wanted) {
        if (options.signal?.aborted) throw abortError();
        out.push(await analysePage(s, index, options, scratch));
        // Pages are not needed again: their engine memory goes back now, not at the end.
        s.closePage(index);
        options.onProgress?.(out.length, wanted.length);
      }
      return out;
    },
    { password: options.password },
  );
  const bodySize = assignHeadings(pages);
  return { pages, bodySize };
}

/** The page's text in reading order: block texts, table rows (cells by tabs), pieces separated by a blank line. */
export function pageText(page: PageLayout): string {
  const pieces: string[] = [];
  for (const item of page.items) {
    if (item.type === 'block') pieces.push(item.block.text);
    else if (item.type === 'table') pieces.push(item.table.rows.map((row) => row.map((c) => c.text).join('\t')).join('\n'));
  }
  return pieces.filter((p) => p.length > 0).join('\n\n');
}

/** Hardly any text and mostly covered by pictures. */
export function isScannedPage(page: PageLayout): boolean {
  return page.charCount < SCANNED_PAGE_MAX_CHARS && page.imageCoverage > 0.5;
}

/** The finest scan: the largest pixel width per inch over pictures wider than 50 points; null without one. */
export function scanResolution(pictures: readonly Pick<Picture, 'box' | 'pixelWidth'>[]): number | null {
  let best: number | null = null;
  for (const p of pictures) {
    if (p.box.w <= 50) continue;
    const dpi = Math.round((p.pixelWidth / p.box.w) * 72);
    if (best === null || dpi > best) best = dpi;
  }
  return best;
}
