/** Deleting, moving and turning page objects, and replacing an image object's data. */
import { engineMessages } from './errors';
import { imageDimensions } from './imageHeader';
import { modifyDocument, withDocument, type PdfiumScope } from './scope';
import { OBJ_IMAGE, type Matrix, type Rect } from './pageObjects';

/** Removes and destroys objects; handles are taken first so that indexes stay valid. */
export function removeObjects(s: PdfiumScope, page: number, indexes: number[]): void {
  const handles = [...new Set(indexes)]
    .filter((i) => Number.isInteger(i) && i >= 0)
    .sort((a, b) => b - a)
    .map((i) => s.m.FPDFPage_GetObject(page, i))
    .filter((h) => h);
  for (const h of handles) if (s.m.FPDFPage_RemoveObject(page, h)) s.m.FPDFPageObj_Destroy(h);
}

/** The number of objects on a page. */
export async function countPageObjects(bytes: Uint8Array, pageIndex: number): Promise<number> {
  const { result } = await withDocument(bytes, (s) => s.m.FPDFPage_CountObjects(s.page(pageIndex)));
  return result;
}

/**
 * Moves the page's objects from index `from` to the end so that they stand at index `to` in the
 * content, in their order: text added at the end of a page takes the place in reading order of
 * what it replaced.
 */
export function moveObjectsTo(bytes: Uint8Array, pageIndex: number, from: number, to: number): Promise<Uint8Array> {
  return modifyDocument(bytes, (s) => {
    const { m } = s;
    const page = s.page(pageIndex);
    const count = m.FPDFPage_CountObjects(page);
    if (from >= count || to >= from) return;
    const handles = Array.from({ length: count - from }, (_, k) => m.FPDFPage_GetObject(page, from + k)).filter((h) => h);
    handles.forEach((h, k) => {
      if (m.FPDFPage_RemoveObject(page, h)) m.FPDFPage_InsertObjectAtIndex(page, h, to + k);
    });
    m.FPDFPage_GenerateContent(page);
  });
}

/** Removes the given page objects. */
export function deleteObjects(bytes: Uint8Array, pageIndex: number, indexes: number[]): Promise<Uint8Array> {
  return modifyDocument(bytes, (s) => {
    const page = s.page(pageIndex);
    removeObjects(s, page, indexes);
    s.m.FPDFPage_GenerateContent(page);
  });
}

/** Applies the matrix [a b c d e f] to each given object. */
export function transformObjects(
  bytes: Uint8Array,
  pageIndex: number,
  indexes: number[],
  matrix: Matrix,
): Promise<Uint8Array> {
  return modifyDocument(bytes, (s) => {
    const page = s.page(pageIndex);
    for (const i of new Set(indexes)) {
      const obj = Number.isInteger(i) && i >= 0 ? s.m.FPDFPage_GetObject(page, i) : 0;
      if (obj) s.m.FPDFPageObj_Transform(obj, ...matrix);
    }
    s.m.FPDFPage_GenerateContent(page);
  });
}

/** Replaces an image object's pixels with PNG or JPEG bytes, keeping its placement. */
export function replaceImageData(
  bytes: Uint8Array,
  pageIndex: number,
  objectIndex: number,
  image: { bytes: Uint8Array; mime: string },
): Promise<Uint8Array> {
  return modifyDocument(bytes, (s) => {
    const { m, mem } = s;
    const page = s.page(pageIndex);
    const obj = m.FPDFPage_GetObject(page, objectIndex);
    if (!obj || m.FPDFPageObj_GetType(obj) !== OBJ_IMAGE || image.bytes.length === 0) {
      throw new Error(engineMessages.imageFormat);
    }
    // The engine accepts data it cannot decode and silently keeps the old pixels, so the
    // header is checked first and the new pixel size is verified afterwards.
    const png = image.mime === 'image/png';
    const header = imageDimensions(image.bytes);
    if (!header || header.kind !== (png ? 'png' : 'jpeg')) throw new Error(engineMessages.imageFormat);
    const data = mem.bytes(image.bytes);
    const set = png ? m.EPDFImageObj_SetPng : m.EPDFImageObj_SetJpeg;
    if (!set(page, 0, obj, data, image.bytes.length)) throw new Error(engineMessages.imageFormat);
    const size = mem.alloc(8);
    const ok = m.FPDFImageObj_GetImagePixelSize(obj, size, size + 4);
    if (!ok || mem.u32[size >> 2] !== header.width || mem.u32[(size >> 2) + 1] !== header.height) {
      throw new Error(engineMessages.imageFormat);
    }
    m.FPDFPage_GenerateContent(page);
  });
}


/** [left, bottom, right, top] of one rectangle mapped onto another. */
export function rectToMatrix(from: Rect, to: Rect): Matrix {
  const sx = (to[2] - to[0]) / Math.max(0.000001, from[2] - from[0]);
  const sy = (to[3] - to[1]) / Math.max(0.000001, from[3] - from[1]);
  return [sx, 0, 0, sy, to[0] - from[0] * sx, to[1] - from[1] * sy];
}

export type RotateFlip = 'rotateCw' | 'rotateCcw' | 'flipH' | 'flipV';

const LINEAR: Record<RotateFlip, [number, number, number, number]> = {
  rotateCw: [0, -1, 1, 0],
  rotateCcw: [0, 1, -1, 0],
  flipH: [-1, 0, 0, 1],
  flipV: [1, 0, 0, -1],
};

/** A quarter turn or a mirror about the centre of the bounds. */
export function rotateFlipMatrix(bounds: Rect, kind: RotateFlip): Matrix {
  const [a, b, c, d] = LINEAR[kind];
  const cx = (bounds[0] + bounds[2]) / 2;
  const cy = (bounds[1] + bounds[3]) / 2;
  return [a, b, c, d, cx - a * cx - c * cy, cy - b * cx - d * cy];
}
