/**
 * Writes recognised text back into a PDF, in one of three ways: an invisible text layer over the
 * unchanged page ("searchable"), visible text painted over the scanned lines on boxes of the
 * scan's paper colour ("textOverImage"), or a page rebuilt from the text and the pictures cut out
 * of the scan ("editable"). Everything is drawn in the page's upright frame, so turned pages get
 * their text where it is seen.
 */
import {
  concatTransformationMatrix,
  popGraphicsState,
  pushGraphicsState,
  rgb,
  setCharacterSqueeze,
  setTextRenderingMode,
  TextRenderingMode,
  PDFName,
  type PDFDocument,
  type PDFPage,
} from 'pdf-lib';
import type { FontKey } from '../../engine/jobs/protocol';
import { FontSet } from '../../engine/text/fontSet';
import { hexToRgb } from '../../engine/writer/format';
import { loadForEdit, pageFrame, saveEdited } from '../../engine/writer/helpers';
import { encodeImage, type RgbaImage } from '../images/codec';
import { renderPages } from '../render';
import { cropRegion, lineColors, pictureRegions, pixelRect, type LineColors } from './pixels';
import { OCR_MAX_SIDE, type ApplyOcrOptions, type OcrLine, type RecognisedPage } from './types';

export interface WriteEnvironment {
  fonts: (key: FontKey) => Promise<Uint8Array>;
  /** Pages written, pages to write; after each page. */
  progress?: (done: number, total: number) => void;
}

/** A page image at c pixels per point, for colours and pictures. */
interface PageImage extends RgbaImage {
  c: number;
}

const PLAIN: LineColors = { ink: '#000000', paper: '#FFFFFF' };

/** Lines this close to the top or bottom edge are headers, footers or page numbers. */
const EDGE_SHARE = 0.07;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
/** Content streams carry at most three decimals. */
const r3 = (v: number) => Math.round(v * 1000) / 1000;
const colorOf = (hex: string) => {
  const [r, g, b] = hexToRgb(hex).map(r3);
  return rgb(r, g, b);
};
const hasText = (line: OcrLine) => line.words.some((w) => w.text.trim() !== '');

/** The lines written on a page of height H: all, or without those whose centre is near the top or bottom edge. */
export function linesToWrite(lines: readonly OcrLine[], height: number, keepHeadersFooters: boolean): OcrLine[] {
  return lines.filter((line) => {
    if (!hasText(line)) return false;
    if (keepHeadersFooters) return true;
    const centre = line.box.y + line.box.h / 2;
    return centre > EDGE_SHARE * height && centre < (1 - EDGE_SHARE) * height;
  });
}

/** The bounds of a line's box and its words' boxes. */
function coverOf(line: OcrLine): OcrLine['box'] {
  let x0 = line.box.x;
  let y0 = line.box.y;
  let x1 = line.box.x + line.box.w;
  let y1 = line.box.y + line.box.h;
  for (const { box } of line.words) {
    x0 = Math.min(x0, box.x);
    y0 = Math.min(y0, box.y);
    x1 = Math.max(x1, box.x + box.w);
    y1 = Math.max(y1, box.y + box.h);
  }
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

/** Horizontal scaling (percent) that stretches a word to its recognised width. */
export function wordScaling(boxWidth: number, naturalWidth: number, visible: boolean): number {
  const h = naturalWidth > 0 ? clamp((boxWidth / naturalWidth) * 100, 20, 400) : 100;
  // Visible text is kept readable: it may not be squeezed or stretched much.
  return visible ? clamp(h, 70, 130) : h;
}

async function writePage(doc: PDFDocument, fonts: FontSet, recognised: RecognisedPage, options: ApplyOcrOptions, image: PageImage | null): Promise<void> {
  const page: PDFPage = doc.getPage(recognised.index);
  const frame = pageFrame(page);
  const H = frame.height;
  const lines = linesToWrite(recognised.lines, H, options.keepHeadersFooters);
  const visible = options.mode !== 'searchable';

  if (options.mode === 'editable') {
    // The page is rebuilt: its content goes, its resources and annotations stay.
    page.node.set(PDFName.of('Contents'), doc.context.obj([]));
  }
  page.pushOperators(pushGraphicsState(), concatTransformationMatrix(...frame.matrix));

  if (options.mode === 'editable' && options.keepPictures && image) {
    for (const region of pictureRegions(image, lines, image.c)) {
      const crop = cropRegion(image, region, image.c);
      const picture = await doc.embedPng(await encodeImage(crop, 'png'));
      // Drawn at the size of the pixels it holds, so a region cut at the image edge is not stretched.
      const w = crop.width / image.c;
      const h = crop.height / image.c;
      page.drawImage(picture, { x: r3(region.x), y: r3(H - region.y - h), width: r3(w), height: r3(h) });
    }
  }

  for (const line of lines) {
    // A turned line's letters stand across its box: its width is their height, and its words run
    // along its height.
    const turned = line.turn === 90 || line.turn === 270;
    const size = r3(clamp(0.92 * (turned ? line.box.w : line.box.h), 4, 120));
    const colors = image && options.keepColors ? lineColors(image, pixelRect(line.box, image.c, image.width, image.height)) : PLAIN;
    const words: { text: string; box: OcrLine['box']; natural: number; length: number }[] = [];
    for (const word of line.words) {
      const text = word.text.trim();
      if (!text || !(await fonts.canDraw(text))) continue;
      const natural = await fonts.measure(text, size);
      if (!Number.isFinite(natural)) continue;
      words.push({ text, box: word.box, natural, length: turned ? word.box.h : word.box.w });
    }
    if (words.length === 0) continue;
    if (options.mode === 'textOverImage') {
      // On a skewed scan the engine straightens the page before reading it: the line's box is
      // level while the scanned line rises or falls along its length. The words' boxes follow the
      // scanned line, so the paper covers them too, or the ends of the scanned line show.
      const cover = coverOf(line);
      page.drawRectangle({
        x: r3(cover.x - 1),
        y: r3(H - cover.y - cover.h - 1),
        width: r3(cover.w + 2),
        height: r3(cover.h + 2),
        color: colorOf(colors.paper),
      });
    }
    if (options.mode === 'searchable') page.pushOperators(setTextRenderingMode(TextRenderingMode.Invisible));
    const baseline = r3(H - (line.box.y + line.box.h) + 0.2 * size);
    const ink = colorOf(colors.ink);
    // Words go into the content stream in reading order (the engine's), so that readers and
    // search put the words of a right-to-left line together in logical order.
    for (const word of words) {
      const h = r3(wordScaling(word.length, word.natural, visible));
      page.pushOperators(setCharacterSqueeze(h));
      if (!turned) {
        await fonts.drawText(page, word.text, { x: r3(word.box.x), y: baseline, size, color: ink, horizontalScaling: h });
        continue;
      }
      // Turned text is drawn in a frame of its own: reading downwards from the word's top with the
      // baseline near the line's left edge (90), or upwards from its bottom near the right edge (270).
      const down = line.turn === 90;
      const x = r3(down ? line.box.x + 0.2 * size : line.box.x + line.box.w - 0.2 * size);
      const y = r3(down ? H - word.box.y : H - word.box.y - word.box.h);
      page.pushOperators(pushGraphicsState(), concatTransformationMatrix(0, down ? -1 : 1, down ? 1 : -1, 0, x, y));
      await fonts.drawText(page, word.text, { x: 0, y: 0, size, color: ink, horizontalScaling: h });
      page.pushOperators(popGraphicsState());
    }
    page.pushOperators(setCharacterSqueeze(100));
  }
  // Restoring the state also ends the invisible rendering mode.
  page.pushOperators(popGraphicsState());
}

/**
 * Writes the recognised pages into the document. The visible modes draw each page once more at
 * `dpi` for its colours and pictures; pages are drawn and written one at a time, so a long scan
 * never holds more than one page image.
 */
export async function writeOcr(bytes: Uint8Array, pages: readonly RecognisedPage[], options: ApplyOcrOptions, env: WriteEnvironment): Promise<Uint8Array> {
  const doc = await loadForEdit(bytes);
  const fonts = new FontSet(doc, env.fonts);
  const count = doc.getPageCount();
  const wanted = pages.filter((p) => Number.isInteger(p.index) && p.index >= 0 && p.index < count);
  let done = 0;
  const written = () => env.progress?.(++done, wanted.length);
  if (options.mode === 'searchable') {
    for (const page of wanted) {
      await writePage(doc, fonts, page, options, null);
      written();
    }
  } else {
    const queue = [...wanted];
    await renderPages(
      bytes,
      async (image) => {
        // Pages come back in the order asked for; a page listed twice is written twice.
        const page = queue.shift()!;
        await writePage(doc, fonts, page, options, { ...image, c: image.width / image.widthPt });
        written();
      },
      { pages: wanted.map((p) => p.index), dpi: options.dpi, annotations: false, maxSide: OCR_MAX_SIDE },
    );
  }
  return saveEdited(doc);
}
