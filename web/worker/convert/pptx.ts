/**
 * Presentation output: one slide per page, all slides of the first page's size. "editable": text
 * boxes, tables and pictures where they are on the page; "images": each page as a full-slide
 * picture. JPEG pictures are stored as they came from the PDF.
 */
import PptxGenJS from 'pptxgenjs';
import type { Block, DocumentLayout, Picture, Table } from '../layout/types';
import { encodeImage } from '../images/codec';
import { renderPages } from '../render';
import { pptxImageData, toBytes, xmlSafe } from './bytes';
import { inches } from './options';
import { tableTexts } from './rows';

const LAYOUT = 'PAGORA';
/** Slide size when there is no page to take it from: 16:9 at 960 × 540 points. */
const DEFAULT_SLIDE = { width: 960, height: 540 };
const MIN_SIDE = 0.1;

type Slide = ReturnType<PptxGenJS['addSlide']>;

function presentation(widthPt: number, heightPt: number): PptxGenJS {
  const pptx = new PptxGenJS();
  pptx.defineLayout({ name: LAYOUT, width: inches(widthPt), height: inches(heightPt) });
  pptx.layout = LAYOUT;
  pptx.author = 'pagora';
  return pptx;
}

async function written(pptx: PptxGenJS): Promise<Uint8Array> {
  return toBytes((await pptx.write({ outputType: 'uint8array' })) as Uint8Array);
}

/** Page points to slide inches, with the page scaled to the slide. */
interface Frame {
  sx: number;
  sy: number;
}

const place = (box: { x: number; y: number; w: number; h: number }, f: Frame, grow = { w: 0, h: 0 }) => ({
  x: inches(box.x * f.sx),
  y: inches(box.y * f.sy),
  w: Math.max(MIN_SIDE, inches(box.w * f.sx) + grow.w),
  h: Math.max(MIN_SIDE, inches(box.h * f.sy) + grow.h),
});

const hex = (color: string) => (/^#[0-9A-F]{6}$/i.test(color) ? color.slice(1).toUpperCase() : '000000');

function addPicture(slide: Slide, picture: Picture, f: Frame): void {
  if (!picture.data?.length || !picture.mime) return;
  slide.addImage({ data: pptxImageData(picture.mime, picture.data), ...place(picture.box, f) });
}

/** Column widths from the columns' left edges, scaled to the table's width on the slide. */
function columnWidths(table: Table, columns: number, f: Frame): number[] | undefined {
  if (table.colX.length !== columns || columns < 2) return undefined;
  const right = table.box.x + table.box.w;
  const raw = table.colX.map((x, k) => Math.max(1, (k + 1 < columns ? table.colX[k + 1] : right) - x));
  const sum = raw.reduce((n, w) => n + w, 0);
  const width = Math.max(MIN_SIDE, inches(table.box.w * f.sx));
  return raw.map((w) => Math.max(MIN_SIDE / 2, (w / sum) * width));
}

function addTable(slide: Slide, table: Table, f: Frame, bodySize: number): void {
  const texts = tableTexts(table);
  const columns = Math.max(1, ...texts.map((r) => r.length));
  const rows: PptxGenJS.TableRow[] = texts.map((row, r) =>
    row.map((text, c) => ({
      text: xmlSafe(text),
      // The writer takes a cell's right-to-left mode like a text box's.
      options: { bold: r === 0, ...(table.rows[r]?.[c]?.lines[0]?.dir === 'rtl' ? { rtlMode: true } : {}) } as PptxGenJS.TableCellProps,
    })),
  );
  if (!rows.length) return;
  slide.addTable(rows, {
    ...place(table.box, f),
    colW: columnWidths(table, columns, f),
    fontSize: Math.max(8, Math.round(bodySize * 0.9)),
    border: { type: 'solid', pt: 0.5, color: 'C7C7CC' },
    margin: 0.03,
  });
}

function addBlock(slide: Slide, block: Block, f: Frame): void {
  const rtl = block.dir === 'rtl';
  slide.addText(xmlSafe(block.lines.map((l) => l.text).join('\n')), {
    ...place(block.box, f, { w: 0.15, h: 0.05 }),
    fontSize: Math.max(6, Math.round(block.size * f.sy * 10) / 10),
    bold: block.bold,
    italic: block.italic,
    color: hex(block.color),
    align: block.align,
    rtlMode: rtl,
    valign: 'top',
    margin: 0,
    fontFace: rtl ? 'Arial' : 'Calibri',
    lineSpacingMultiple: 0.95,
  });
}

/** Text boxes, tables and pictures where they are on each page. */
export async function writePptx(layout: DocumentLayout): Promise<Uint8Array> {
  const first = layout.pages[0] ?? DEFAULT_SLIDE;
  const pptx = presentation(first.width, first.height);
  for (const page of layout.pages) {
    const slide = pptx.addSlide();
    const f = { sx: first.width / page.width, sy: first.height / page.height };
    for (const item of page.items) {
      if (item.type === 'image') addPicture(slide, item.image, f);
      else if (item.type === 'table') addTable(slide, item.table, f, layout.bodySize);
      else addBlock(slide, item.block, f);
    }
  }
  return written(pptx);
}

export interface PictureSlidesJob {
  pages?: number[];
  password?: string;
  dpi: number;
  quality: number;
  progress: (done: number, total: number) => void;
}

/** Each requested page rendered (with its annotations) and stored as a JPEG filling its slide. */
export async function writePictureSlides(bytes: Uint8Array, job: PictureSlidesJob): Promise<Uint8Array> {
  const pictures: { data: Uint8Array; widthPt: number; heightPt: number }[] = [];
  await renderPages(
    bytes,
    async (image, n, count) => {
      pictures.push({ data: await encodeImage(image, 'jpeg', job.quality), widthPt: image.widthPt, heightPt: image.heightPt });
      job.progress(n, count + 1);
    },
    { pages: job.pages, dpi: job.dpi, password: job.password },
  );
  const size = pictures[0] ? { width: pictures[0].widthPt, height: pictures[0].heightPt } : DEFAULT_SLIDE;
  const pptx = presentation(size.width, size.height);
  for (const picture of pictures) {
    pptx.addSlide().addImage({ data: pptxImageData('image/jpeg', picture.data), x: 0, y: 0, w: inches(size.width), h: inches(size.height) });
  }
  return written(pptx);
}
