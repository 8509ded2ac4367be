/**
 * The worker's own image writers: TIFF, BMP and GIF always, PNG where the platform's encoder is
 * missing or fails. Every format but PNG lays transparent pixels over white first.
 */
import { applyPalette, GIFEncoder, quantize } from 'gifenc';
import { assemblePng } from '../../engine/writer/png';
import { registerImageWriter, type RgbaImage } from '../images/codec';

/** RGBA with every pixel made opaque over white: c → round(c·a + 255·(1 − a)). */
export function overWhite(image: RgbaImage): Uint8Array {
  const src = image.data;
  const out = new Uint8Array(image.width * image.height * 4);
  for (let i = 0; i < out.length; i += 4) {
    const a = src[i + 3] / 255;
    for (let c = 0; c < 3; c++) out[i + c] = a === 1 ? src[i + c] : Math.round(src[i + c] * a + 255 * (1 - a));
    out[i + 3] = 255;
  }
  return out;
}

/**
 * PNG: RGB when every pixel is opaque, else RGBA, 8 bits; every row filtered "Up" (each byte minus
 * the one above), which shrinks rendered pages with large flat areas well; deflate level 6.
 */
export function writePng(image: RgbaImage): Uint8Array {
  const { width, height, data } = image;
  let opaque = true;
  for (let i = 3; i < data.length; i += 4) {
    if (data[i] !== 255) {
      opaque = false;
      break;
    }
  }
  const channels = opaque ? 3 : 4;
  const stride = width * channels;
  const raw = new Uint8Array(height * (stride + 1));
  let previous = new Uint8Array(stride);
  let current = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    const row = y * width * 4;
    if (opaque) {
      for (let x = 0, s = row, d = 0; x < width; x++, s += 4, d += 3) {
        current[d] = data[s];
        current[d + 1] = data[s + 1];
        current[d + 2] = data[s + 2];
      }
    } else current.set(data.subarray(row, row + stride));
    const at = y * (stride + 1);
    raw[at] = 2;
    for (let i = 0; i < stride; i++) raw[at + 1 + i] = (current[i] - previous[i]) & 0xff;
    [previous, current] = [current, previous];
  }
  return assemblePng(width, height, opaque ? 2 : 6, raw);
}

/** BMP: 24-bit, uncompressed, bottom-up, rows padded to 4 bytes, blue-green-red, 2835 pixels per metre. */
export function writeBmp(image: RgbaImage): Uint8Array {
  const { width, height } = image;
  const rgba = overWhite(image);
  const stride = Math.ceil((width * 3) / 4) * 4;
  const size = 54 + stride * height;
  const out = new Uint8Array(size);
  const v = new DataView(out.buffer);
  out[0] = 0x42; // "B"
  out[1] = 0x4d; // "M"
  v.setUint32(2, size, true);
  v.setUint32(10, 54, true);
  v.setUint32(14, 40, true);
  v.setInt32(18, width, true);
  v.setInt32(22, height, true);
  v.setUint16(26, 1, true);
  v.setUint16(28, 24, true);
  v.setUint32(30, 0, true);
  v.setUint32(34, stride * height, true);
  v.setInt32(38, 2835, true);
  v.setInt32(42, 2835, true);
  for (let y = 0; y < height; y++) {
    const dst = 54 + (height - 1 - y) * stride;
    for (let x = 0; x < width; x++) {
      const s = (y * width + x) * 4;
      out[dst + x * 3] = rgba[s + 2];
      out[dst + x * 3 + 1] = rgba[s + 1];
      out[dst + x * 3 + 2] = rgba[s];
    }
  }
  return out;
}

const TIFF_DATA = 168;

/**
 * TIFF: little-endian, one directory of eleven entries, one uncompressed RGB strip at offset 168.
 * The resolution fields state 150 dpi whatever the rendering resolution was.
 */
export function writeTiff(image: RgbaImage): Uint8Array {
  const { width, height } = image;
  const rgba = overWhite(image);
  const bytes = width * height * 3;
  const out = new Uint8Array(TIFF_DATA + bytes);
  const v = new DataView(out.buffer);
  out[0] = 0x49; // "I"
  out[1] = 0x49;
  v.setUint16(2, 42, true);
  v.setUint32(4, 8, true);
  v.setUint16(8, 11, true);
  const SHORT = 3;
  const LONG = 4;
  const RATIONAL = 5;
  const entries: [tag: number, type: number, count: number, value: number][] = [
    [256, LONG, 1, width],
    [257, LONG, 1, height],
    [258, SHORT, 3, 146],
    [259, SHORT, 1, 1],
    [262, SHORT, 1, 2],
    [273, LONG, 1, TIFF_DATA],
    [277, SHORT, 1, 3],
    [278, LONG, 1, height],
    [279, LONG, 1, bytes],
    [282, RATIONAL, 1, 152],
    [283, RATIONAL, 1, 160],
  ];
  entries.forEach(([tag, type, count, value], i) => {
    const at = 10 + i * 12;
    v.setUint16(at, tag, true);
    v.setUint16(at + 2, type, true);
    v.setUint32(at + 4, count, true);
    // A single SHORT sits in the first two bytes of the value field.
    if (type === SHORT && count === 1) v.setUint16(at + 8, value, true);
    else v.setUint32(at + 8, value, true);
  });
  v.setUint32(10 + 11 * 12, 0, true);
  for (let i = 0; i < 3; i++) v.setUint16(146 + i * 2, 8, true);
  for (const at of [152, 160]) {
    v.setUint32(at, 150, true);
    v.setUint32(at + 4, 1, true);
  }
  for (let p = 0, o = TIFF_DATA; p < width * height; p++, o += 3) {
    out[o] = rgba[p * 4];
    out[o + 1] = rgba[p * 4 + 1];
    out[o + 2] = rgba[p * 4 + 2];
  }
  return out;
}

/** GIF: one frame with a 256-colour palette quantised in RGB565 space. */
export function writeGif(image: RgbaImage): Uint8Array {
  const rgba = overWhite(image);
  const palette = quantize(rgba, 256, { format: 'rgb565' });
  const index = applyPalette(rgba, palette, 'rgb565');
  const gif = GIFEncoder();
  gif.writeFrame(index, image.width, image.height, { palette });
  gif.finish();
  return gif.bytes();
}

let registered = false;

/** Makes the writers available to `encodeImage` (once per worker). */
export function registerImageWriters(): void {
  if (registered) return;
  registered = true;
  registerImageWriter('png', writePng);
  registerImageWriter('tiff', writeTiff);
  registerImageWriter('bmp', writeBmp);
  registerImageWriter('gif', writeGif);
}
