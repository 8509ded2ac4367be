/**
 * Pictures out of a PDF: each page rendered as an image, all pages stacked into one long image, or
 * the pictures embedded in the pages saved as they are.
 */
import { withDocument } from '../../engine/pdfium/scope';
import { downsample } from '../images/downsample';
import { encodeImage, type RgbaImage } from '../images/codec';
import { createScratch, pageTransform, readPictures } from '../layout/read';
import { renderedSize, renderPage, renderPages, type RenderedPage } from '../render';
import { extractedPictureName, IMAGE_TYPES, pageImageName, type ImageFormat, type OutputFile } from './options';

/** No long image is taller than this: every page is scaled down together before stacking. */
export const MAX_MERGED_HEIGHT = 32000;
/** Space between two stacked pages at full scale, in pixels. */
const MERGED_GAP = 8;

export interface PictureJob {
  pages?: number[];
  password?: string;
  base: string;
  progress: (done: number, total: number) => void;
}

export interface RenderJob extends PictureJob {
  format: ImageFormat;
  dpi: number;
  quality: number;
}

const encoderFormat = (format: ImageFormat) => (format === 'jpeg' ? 'jpeg' : format);

/** Each requested page as its own image, "{base}-{n}.{ext}"; progress (n, count + 1) per page. */
export async function pageImages(bytes: Uint8Array, job: RenderJob): Promise<OutputFile[]> {
  const { ext, mime } = IMAGE_TYPES[job.format];
  const files: OutputFile[] = [];
  await renderPages(
    bytes,
    async (image, n, count) => {
      files.push({ name: pageImageName(job.base, image.index, count, ext), data: await encodeImage(image, encoderFormat(job.format), job.quality), mime });
      job.progress(n, count + 1);
    },
    { pages: job.pages, dpi: job.dpi, password: job.password },
  );
  return files;
}

/**
 * The scale of a long image: t = min(1, 32000 ÷ the summed page heights), and the space between
 * pages, round(8 t) but never so much that the stack grows past 32000 pixels.
 */
export function mergedScale(heights: readonly number[]): { scale: number; gap: number } {
  const total = heights.reduce((n, h) => n + h, 0);
  const scale = total > 0 ? Math.min(1, MAX_MERGED_HEIGHT / total) : 1;
  let gap = Math.round(MERGED_GAP * scale);
  if (scale < 1 && heights.length > 1) {
    const stacked = heights.reduce((n, h) => n + Math.max(1, Math.round(h * scale)), 0);
    gap = Math.max(0, Math.min(gap, Math.floor((MAX_MERGED_HEIGHT - stacked) / (heights.length - 1))));
  }
  return { scale, gap };
}

/** Copies `image` into `canvas` (RGBA, `canvasWidth` wide) at column x, row y. */
function blit(canvas: Uint8Array, canvasWidth: number, image: RgbaImage, x: number, y: number): void {
  const row = image.width * 4;
  for (let r = 0; r < image.height; r++) canvas.set(image.data.subarray(r * row, (r + 1) * row), ((y + r) * canvasWidth + x) * 4);
}

/**
 * All requested pages stacked top to bottom on white, each centred, as one image "{base}.{ext}".
 * Page sizes are read first, so each page is scaled down as soon as it is drawn and the whole
 * document is never held at full size.
 */
export async function mergedImage(bytes: Uint8Array, job: RenderJob): Promise<OutputFile> {
  const { ext, mime } = IMAGE_TYPES[job.format];
  const { result: image } = await withDocument(
    bytes,
    async (scope) => {
      const wanted = (job.pages ?? Array.from({ length: scope.pageCount }, (_, i) => i)).filter(
        (i) => Number.isInteger(i) && i >= 0 && i < scope.pageCount,
      );
      const sizes = wanted.map((index) => {
        const page = scope.page(index);
        const size = renderedSize(scope.m.FPDF_GetPageWidthF(page), scope.m.FPDF_GetPageHeightF(page), job.dpi);
        scope.closePage(index);
        return size;
      });
      const { scale, gap } = mergedScale(sizes.map((s) => s.height));
      const fit = (n: number) => Math.max(1, Math.round(n * scale));
      const width = Math.max(1, ...sizes.map((s) => fit(s.width)));
      const height = Math.max(1, sizes.reduce((n, s) => n + fit(s.height), 0) + gap * Math.max(0, sizes.length - 1));
      const canvas = new Uint8Array(width * height * 4).fill(255);
      let y = 0;
      for (let k = 0; k < wanted.length; k++) {
        const rendered: RenderedPage = renderPage(scope, wanted[k], job.dpi);
        scope.closePage(wanted[k]);
        const page = scale < 1 ? downsample(rendered, Math.max(rendered.width, rendered.height) * scale) : rendered;
        blit(canvas, width, page, Math.floor((width - page.width) / 2), y);
        y += page.height + gap;
        job.progress(k + 1, wanted.length + 1);
        // Let the worker answer between pages.
        await Promise.resolve();
      }
      return { width, height, data: canvas };
    },
    { password: job.password },
  );
  return { name: `${job.base}.${ext}`, data: await encodeImage(image, encoderFormat(job.format), job.quality), mime };
}

/**
 * The pictures of the requested pages as they are stored: a plain JPEG copied unchanged, anything
 * else as the PNG of the engine's bitmap, "{base}-p{n}-{k}" with k counting over the document.
 */
export async function extractPictures(bytes: Uint8Array, job: PictureJob): Promise<OutputFile[]> {
  const files: OutputFile[] = [];
  await withDocument(
    bytes,
    async (scope) => {
      const wanted = (job.pages ?? Array.from({ length: scope.pageCount }, (_, i) => i)).filter(
        (i) => Number.isInteger(i) && i >= 0 && i < scope.pageCount,
      );
      const scratch = createScratch(scope);
      let k = 0;
      for (let position = 0; position < wanted.length; position++) {
        const index = wanted[position];
        const { t } = pageTransform(scope, scope.page(index), scratch);
        const pictures = await readPictures(scope, scope.page(index), t, scratch, 'data', (image) => encodeImage(image, 'png'));
        scope.closePage(index);
        for (const picture of pictures) {
          if (!picture.data || !picture.mime) continue;
          const jpeg = picture.mime === 'image/jpeg';
          files.push({ name: extractedPictureName(job.base, index, scope.pageCount, ++k, jpeg ? 'jpg' : 'png'), data: picture.data, mime: picture.mime });
        }
        job.progress(position + 1, wanted.length);
      }
    },
    { password: job.password },
  );
  return files;
}
