/** A small PNG writer: the worker's fallback where the platform's image encoder is unavailable, and test fixtures. */
import { zlibSync } from 'fflate';

const crcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(data: Uint8Array): number {
  let c = 0xffffffff;
  for (let i = 0; i < data.length; i++) c = crcTable[(c ^ data[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

type DeflateLevel = 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9;

/**
 * Encodes 8-bit pixels with 1 (grey), 3 (RGB) or 4 (RGBA) channels as PNG (no row filters,
 * deflate level 6; level 0 stores the rows uncompressed, for a reader next door).
 */
export function encodePng(width: number, height: number, channels: 1 | 3 | 4, pixels: ArrayLike<number>, level: DeflateLevel = 6): Uint8Array {
  const row = width * channels + 1;
  const raw = new Uint8Array(height * row);
  const typed = ArrayBuffer.isView(pixels) ? (pixels as unknown as Uint8Array) : Uint8Array.from(pixels as ArrayLike<number>);
  // Each row starts with filter type 0 (none).
  for (let y = 0; y < height; y++) raw.set(typed.subarray(y * width * channels, (y + 1) * width * channels), y * row + 1);
  return assemblePng(width, height, channels === 1 ? 0 : channels === 3 ? 2 : 6, raw, level);
}

/**
 * A PNG file around rows already filtered (each row led by its filter type byte): 8 bits per
 * sample, `colourType` 0 grey, 2 RGB, 6 RGBA; deflate level 6 unless given.
 */
export function assemblePng(width: number, height: number, colourType: 0 | 2 | 6, filteredRows: Uint8Array, level: DeflateLevel = 6): Uint8Array {
  const header = new Uint8Array(13);
  const hv = new DataView(header.buffer);
  hv.setUint32(0, width);
  hv.setUint32(4, height);
  header.set([8, colourType, 0, 0, 0], 8);
  const parts = [
    new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', zlibSync(filteredRows, { level })),
    chunk('IEND', new Uint8Array(0)),
  ];
  const png = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let offset = 0;
  for (const part of parts) {
    png.set(part, offset);
    offset += part.length;
  }
  return png;
}
