/**
 * Page assembly on the object level: rebuilding the page list from a plan, rotating,
 * cropping, extracting and splitting. Bytes in, new bytes out; pages are 0-based.
 */
import { PDFDocument, PDFName, PDFPage, degrees, type PDFImage } from 'pdf-lib';
import { engineMessages } from '../pdfium/errors';
import { imageDimensions } from '../pdfium/imageHeader';
import { PAGE_SIZES } from '../writer/blank';
import { loadForEdit, normalizeRotation, pageSizeOf, saveEdited } from '../writer/helpers';

export const organizeMessages = {
  needsOnePage: 'A document needs at least one page.',
  noSuchPage: (n: number) => `Page ${n} does not exist.`,
  marginsTooLarge: 'Margins are larger than the page.',
} as const;

/** 1 mm in points. */
export const MM = 72 / 25.4;
/** Default crop margin on every side, in millimetres. */
export const DEFAULT_CROP_MM = 10;

/** One page of the result of `rebuildPages`. */
export type PlanEntry =
  | { kind: 'page'; index: number }
  | { kind: 'blank'; width: number; height: number }
  | { kind: 'external'; bytes: Uint8Array; index: number }
  | { kind: 'image'; bytes: Uint8Array; mime: string; width?: number; height?: number };

export type PagePlan = PlanEntry[];

/**
 * Old page number (1-based) → position (1-based) of its first occurrence in the plan.
 * Pages left out have no entry; later copies of a page are not in the map.
 */
export function planPageMap(plan: PagePlan): Map<number, number> {
  const map = new Map<number, number>();
  plan.forEach((entry, position) => {
    if (entry.kind === 'page' && !map.has(entry.index + 1)) map.set(entry.index + 1, position + 1);
  });
  return map;
}

const INHERITABLE = ['Resources', 'MediaBox', 'CropBox', 'Rotate'].map((n) => PDFName.of(n));

/** Copies inherited attributes onto the page itself so that it keeps them under any parent. */
function pinInherited(page: PDFPage): void {
  for (const name of INHERITABLE) {
    if (page.node.get(name) !== undefined) continue;
    let parent = page.node.Parent();
    while (parent) {
      const value = parent.get(name);
      if (value !== undefined) {
        page.node.set(name, value);
        break;
      }
      parent = parent.Parent();
    }
  }
}

function checkIndex(index: number, count: number): void {
  if (!Number.isInteger(index) || index < 0 || index >= count) throw new Error(organizeMessages.noSuchPage(index + 1));
}

async function embedImage(doc: PDFDocument, bytes: Uint8Array, mime: string): Promise<PDFImage> {
  const png = mime === 'image/png';
  const header = imageDimensions(bytes);
  if (!header || header.kind !== (png ? 'png' : 'jpeg')) throw new Error(engineMessages.imageFormat);
  try {
    return png ? await doc.embedPng(bytes) : await doc.embedJpg(bytes);
  } catch {
    throw new Error(engineMessages.imageFormat);
  }
}

/**
 * A page holding an image: the given size, or A4 (landscape when the image is wider than tall);
 * the image is scaled to fit (also enlarged) and centred.
 */
async function imagePage(doc: PDFDocument, entry: Extract<PlanEntry, { kind: 'image' }>): Promise<PDFPage> {
  const image = await embedImage(doc, entry.bytes, entry.mime);
  const a4 = PAGE_SIZES.A4;
  let width: number;
  let height: number;
  if (entry.width && entry.height && entry.width > 0 && entry.height > 0) {
    width = entry.width;
    height = entry.height;
  } else if (image.width > image.height) {
    width = a4.height;
    height = a4.width;
  } else {
    width = a4.width;
    height = a4.height;
  }
  const scale = Math.min(width / image.width, height / image.height);
  const w = image.width * scale;
  const h = image.height * scale;
  const page = PDFPage.create(doc);
  page.setSize(width, height);
  page.drawImage(image, { x: (width - w) / 2, y: (height - h) / 2, width: w, height: h });
  return page;
}

/** A blank entry the size of page `index` as displayed (rotation applied); A4 when that cannot be read. */
export async function blankLike(bytes: Uint8Array, index: number): Promise<PlanEntry> {
  const size = await pageSizeOf(bytes, index).catch(() => PAGE_SIZES.A4);
  return { kind: 'blank', width: size.width, height: size.height };
}

/** A document whose pages are exactly the plan's pages, in plan order. */
export async function rebuildPages(bytes: Uint8Array, plan: PagePlan): Promise<Uint8Array> {
  if (!plan.length) throw new Error(organizeMessages.needsOnePage);
  const doc = await loadForEdit(bytes);
  const pages = doc.getPages();
  for (const entry of plan) if (entry.kind === 'page') checkIndex(entry.index, pages.length);

  const external = new Map<Uint8Array, PDFDocument>();
  const used = new Set<number>();
  const result: PDFPage[] = [];
  for (const entry of plan) {
    switch (entry.kind) {
      case 'page':
        if (!used.has(entry.index)) {
          // The first use moves the page itself (with its annotations and fields).
          used.add(entry.index);
          pinInherited(pages[entry.index]);
          result.push(pages[entry.index]);
        } else {
          result.push((await doc.copyPages(doc, [entry.index]))[0]);
        }
        break;
      case 'blank': {
        const page = PDFPage.create(doc);
        page.setSize(entry.width > 0 ? entry.width : PAGE_SIZES.A4.width, entry.height > 0 ? entry.height : PAGE_SIZES.A4.height);
        result.push(page);
        break;
      }
      case 'external': {
        let source = external.get(entry.bytes);
        if (!source) {
          source = await loadForEdit(entry.bytes);
          external.set(entry.bytes, source);
        }
        checkIndex(entry.index, source.getPageCount());
        result.push((await doc.copyPages(source, [entry.index]))[0]);
        break;
      }
      case 'image':
        result.push(await imagePage(doc, entry));
        break;
    }
  }

  for (let i = doc.getPageCount() - 1; i >= 0; i--) doc.removePage(i);
  for (const page of result) doc.addPage(page);
  return saveEdited(doc);
}

/** Turns the listed pages by `delta` degrees; the rotation is kept within 0–359. */
export async function rotatePages(bytes: Uint8Array, indexes: number[], delta: number): Promise<Uint8Array> {
  const doc = await loadForEdit(bytes);
  const count = doc.getPageCount();
  for (const index of new Set(indexes)) {
    if (!Number.isInteger(index) || index < 0 || index >= count) continue;
    const page = doc.getPage(index);
    page.setRotation(degrees(normalizeRotation(page.getRotation().angle + delta)));
  }
  return saveEdited(doc);
}

export interface CropMargins {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

/**
 * Moves each listed page's crop box in by the margins (points), relative to its current
 * crop box, so repeated crops accumulate. Nothing changes when any page would become
 * narrower or lower than 10 points.
 */
export async function cropPages(bytes: Uint8Array, indexes: number[], margins: CropMargins): Promise<Uint8Array> {
  const doc = await loadForEdit(bytes);
  const count = doc.getPageCount();
  const m = (v: number) => (Number.isFinite(v) ? v : 0);
  const [top, right, bottom, left] = [m(margins.top), m(margins.right), m(margins.bottom), m(margins.left)];
  const boxes: [PDFPage, number, number, number, number][] = [];
  for (const index of new Set(indexes)) {
    if (!Number.isInteger(index) || index < 0 || index >= count) continue;
    const page = doc.getPage(index);
    const { x, y, width, height } = page.getCropBox();
    const w = width - left - right;
    const h = height - top - bottom;
    if (w < 10 || h < 10) throw new Error(organizeMessages.marginsTooLarge);
    boxes.push([page, x + left, y + bottom, w, h]);
  }
  for (const [page, x, y, w, h] of boxes) page.setCropBox(x, y, w, h);
  return saveEdited(doc);
}

async function extractFrom(source: PDFDocument, indexes: number[]): Promise<Uint8Array> {
  const count = source.getPageCount();
  for (const index of indexes) checkIndex(index, count);
  const out = await PDFDocument.create({ updateMetadata: false });
  const title = source.getTitle();
  if (title) out.setTitle(title);
  out.setProducer('pagora');
  out.setCreator('pagora');
  for (const page of await out.copyPages(source, indexes)) out.addPage(page);
  return saveEdited(out);
}

/** A new document with copies of the given pages, in the given order, and the source's title. */
export async function extractPages(bytes: Uint8Array, indexes: number[]): Promise<Uint8Array> {
  if (!indexes.length) throw new Error(organizeMessages.needsOnePage);
  return extractFrom(await loadForEdit(bytes), indexes);
}

/** One extracted document per non-empty list, in order; `onPart` hears of each finished part. */
export async function splitDocument(
  bytes: Uint8Array,
  parts: number[][],
  onPart?: (done: number, total: number) => void,
): Promise<Uint8Array[]> {
  const source = await loadForEdit(bytes);
  const wanted = parts.filter((part) => part.length);
  const out: Uint8Array[] = [];
  for (const part of wanted) {
    out.push(await extractFrom(source, part));
    onPart?.(out.length, wanted.length);
  }
  return out;
}
