/** Placing a PNG or JPEG picture on a page, on top of its content. */
import { concatTransformationMatrix, drawObject, popGraphicsState, pushGraphicsState } from 'pdf-lib';
import type { Matrix, Rect } from '../../engine/pdfium/content';
import { engineMessages } from '../../engine/pdfium/errors';
import { imageDimensions } from '../../engine/pdfium/imageHeader';
import { loadForEdit, normalizeRotation, saveEdited } from '../../engine/writer/helpers';
import { isolatePageContent } from './pageContent';

export interface ImageData {
  bytes: Uint8Array;
  mime: string;
}

/**
 * The image matrix that fills a PDF-space rectangle with a picture standing upright for a reader
 * of a page turned by `rotation` degrees: on a page shown turned a quarter clockwise, the picture's
 * width runs up the page.
 */
export function uprightImageMatrix(rect: Rect, rotation: number): Matrix {
  const [x1, y1, x2, y2] = [Math.min(rect[0], rect[2]), Math.min(rect[1], rect[3]), Math.max(rect[0], rect[2]), Math.max(rect[1], rect[3])];
  const w = x2 - x1;
  const h = y2 - y1;
  switch (Math.round(normalizeRotation(rotation) / 90) % 4) {
    case 1:
      return [0, h, -w, 0, x2, y1];
    case 2:
      return [-w, 0, 0, -h, x2, y2];
    case 3:
      return [0, -h, w, 0, x1, y2];
    default:
      return [w, 0, 0, h, x1, y1];
  }
}

/**
 * Embeds the picture (PNG when its type is image/png, JPEG otherwise) and draws it into the
 * rectangle over the page content, upright for a reader of the page turned by `rotation` degrees
 * (by default the page's own turn).
 */
export async function placeImage(bytes: Uint8Array, pageIndex: number, rect: Rect, image: ImageData, rotation?: number): Promise<Uint8Array> {
  const png = image.mime === 'image/png';
  const header = image.bytes.length ? imageDimensions(image.bytes) : null;
  if (!header || header.kind !== (png ? 'png' : 'jpeg')) throw new Error(engineMessages.imageFormat);
  const doc = await loadForEdit(bytes);
  if (!Number.isInteger(pageIndex) || pageIndex < 0 || pageIndex >= doc.getPageCount()) {
    throw new Error(`Page ${pageIndex + 1} does not exist.`);
  }
  let embedded;
  try {
    embedded = png ? await doc.embedPng(image.bytes) : await doc.embedJpg(image.bytes);
  } catch {
    throw new Error(engineMessages.imageFormat);
  }
  const page = doc.getPage(pageIndex);
  isolatePageContent(page);
  const name = page.node.newXObject('Image', embedded.ref);
  const [a, b, c, d, e, f] = uprightImageMatrix(rect, rotation ?? page.getRotation().angle);
  page.pushOperators(pushGraphicsState(), concatTransformationMatrix(a, b, c, d, e, f), drawObject(name), popGraphicsState());
  return saveEdited(doc);
}
