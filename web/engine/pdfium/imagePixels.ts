/** An image object's pixels as RGBA. */
import { engineMessages } from './errors';
import { withDocument } from './scope';
import { OBJ_IMAGE } from './pageObjects';

export interface RgbaImage {
  width: number;
  height: number;
  rgba: Uint8Array;
}

/** The pixels of an image object as rendered by the engine, as tightly packed RGBA. */
export async function readImagePixels(bytes: Uint8Array, pageIndex: number, objectIndex: number): Promise<RgbaImage> {
  const { result } = await withDocument(bytes, (s) => {
    const { m, mem } = s;
    const page = s.page(pageIndex);
    const obj = Number.isInteger(objectIndex) && objectIndex >= 0 ? m.FPDFPage_GetObject(page, objectIndex) : 0;
    const bitmap = obj && m.FPDFPageObj_GetType(obj) === OBJ_IMAGE ? m.FPDFImageObj_GetRenderedBitmap(s.doc, page, obj) : 0;
    if (!bitmap) throw new Error(engineMessages.imageRead);
    try {
      const width = m.FPDFBitmap_GetWidth(bitmap);
      const height = m.FPDFBitmap_GetHeight(bitmap);
      const stride = m.FPDFBitmap_GetStride(bitmap);
      const format = m.FPDFBitmap_GetFormat(bitmap);
      const buffer = m.FPDFBitmap_GetBuffer(bitmap);
      const rgba = buffer ? bitmapToRgba(mem.u8, buffer, width, height, stride, format) : null;
      if (!rgba) throw new Error(engineMessages.imageRead);
      return { width, height, rgba };
    } finally {
      m.FPDFBitmap_Destroy(bitmap);
    }
  });
  return result;
}

/**
 * Engine bitmap rows → tightly packed RGBA. Formats: 1 grey, 2 BGR, 3 BGRx, 4 BGRA.
 * Null for an unknown format or an empty bitmap.
 */
export function bitmapToRgba(
  src: Uint8Array,
  buffer: number,
  width: number,
  height: number,
  stride: number,
  format: number,
): Uint8Array | null {
  const bpp = format === 1 ? 1 : format === 2 ? 3 : format === 3 || format === 4 ? 4 : 0;
  if (!bpp || width <= 0 || height <= 0) return null;
  const rgba = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    let p = buffer + y * stride;
    let q = y * width * 4;
    for (let x = 0; x < width; x++, p += bpp, q += 4) {
      if (bpp === 1) {
        rgba[q] = rgba[q + 1] = rgba[q + 2] = src[p];
        rgba[q + 3] = 255;
      } else {
        rgba[q] = src[p + 2];
        rgba[q + 1] = src[p + 1];
        rgba[q + 2] = src[p];
        rgba[q + 3] = format === 4 ? src[p + 3] : 255;
      }
    }
  }
  return rgba;
}
