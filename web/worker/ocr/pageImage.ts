/**
 * The page picture handed to the OCR engine: a PNG of stored (uncompressed) rows, grey when every
 * pixel is grey, else RGB; alpha is dropped (pages are drawn on white). The engine worker is the
 * only reader, a thread away: compressing a 300 dpi page here and inflating it there cost about
 * a second per page, where storing costs a copy.
 */
import { encodePng } from '../../engine/writer/png';
import type { RgbaImage } from '../images/codec';

export function enginePng(image: RgbaImage): Uint8Array {
  const { width, height, data } = image;
  const pixels = width * height;
  let grey = true;
  for (let p = 0; p < pixels * 4; p += 4) {
    if (data[p] !== data[p + 1] || data[p] !== data[p + 2]) {
      grey = false;
      break;
    }
  }
  const channels = grey ? 1 : 3;
  const packed = new Uint8Array(pixels * channels);
  let o = 0;
  for (let p = 0; p < pixels * 4; p += 4) {
    packed[o++] = data[p];
    if (!grey) {
      packed[o++] = data[p + 1];
      packed[o++] = data[p + 2];
    }
  }
  return encodePng(width, height, channels, packed, 0);
}
