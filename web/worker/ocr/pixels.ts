/**
 * What the visible outputs read from the scanned page image: the ink and paper colours of a text
 * line, and the picture regions that stay when a page is rebuilt as text. Images are tightly
 * packed RGBA; rectangles are in pixels.
 */
import { byteColorToHex } from '../../engine/writer/format';
import type { RgbaImage } from '../images/codec';
import type { Box } from './types';

export interface PixelRect {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export interface LineColors {
  ink: string;
  paper: string;
}

const BLACK = '#000000';
const WHITE = '#FFFFFF';

const luminance = (r: number, g: number, b: number) => 0.299 * r + 0.587 * g + 0.114 * b;

/** About this many pixels are looked at per line, however large the line is. */
const COLOR_SAMPLES = 4000;
/** Ink this dark is written as pure black: scanned black is grey, and grey text looks washed out. */
const BLACK_BELOW = 70;

/** The pixel rectangle of a box at c pixels per point: start floored, end ceiled, clipped to the image. */
export function pixelRect(box: Box, c: number, width: number, height: number): PixelRect {
  return {
    x0: Math.max(0, Math.min(width, Math.floor(box.x * c))),
    y0: Math.max(0, Math.min(height, Math.floor(box.y * c))),
    x1: Math.max(0, Math.min(width, Math.ceil((box.x + box.w) * c))),
    y1: Math.max(0, Math.min(height, Math.ceil((box.y + box.h) * c))),
  };
}

/**
 * Ink and paper of a line: of a sample of its pixels sorted by luminance, ink is the average of
 * the darkest 8 % (pure black when that is darker than 70) and paper the average of everything
 * from 60 % onward, which stays clear of anti-aliased glyph edges.
 */
export function lineColors(image: RgbaImage, rect: PixelRect): LineColors {
  const w = rect.x1 - rect.x0;
  const h = rect.y1 - rect.y0;
  const area = w * h;
  if (w <= 0 || h <= 0) return { ink: BLACK, paper: WHITE };
  const step = Math.max(1, Math.floor(area / COLOR_SAMPLES));
  const count = Math.ceil(area / step);
  const lum = new Float64Array(count);
  const at = new Int32Array(count);
  const data = image.data;
  let n = 0;
  for (let k = 0; k < area; k += step) {
    const p = ((rect.y0 + Math.floor(k / w)) * image.width + rect.x0 + (k % w)) * 4;
    lum[n] = luminance(data[p], data[p + 1], data[p + 2]);
    at[n++] = p;
  }
  const order = Array.from({ length: n }, (_, i) => i).sort((a, b) => lum[a] - lum[b]);
  const average = (from: number, to: number): [number, number, number] => {
    let r = 0;
    let g = 0;
    let b = 0;
    for (let i = from; i < to; i++) {
      const p = at[order[i]];
      r += data[p];
      g += data[p + 1];
      b += data[p + 2];
    }
    const m = to - from;
    return [r / m, g / m, b / m];
  };
  const ink = average(0, Math.max(1, Math.floor(n * 0.08)));
  const paper = average(Math.min(n - 1, Math.floor(n * 0.6)), n);
  const hex = (c: [number, number, number]) => byteColorToHex(Math.round(c[0]), Math.round(c[1]), Math.round(c[2]));
  return { ink: luminance(...ink) < BLACK_BELOW ? BLACK : hex(ink), paper: hex(paper) };
}

/** A cell counts as ink when more than this share of its samples is darker than `INK_LEVEL`. */
const INK_SHARE = 0.06;
const INK_LEVEL = 225;
/** Smallest picture kept, in cells, and its smallest extent in cells both ways. */
const MIN_CELLS = 12;
const MIN_SPAN = 4;

/**
 * The picture regions of a page image (in points): ink on a grid of cells, minus the cells under
 * the text lines (grown by 0.3 × their height), grouped into 4-connected components; components of
 * at least 12 cells spanning at least 4 cells both ways are kept. c is pixels per point.
 */
export function pictureRegions(image: RgbaImage, lines: readonly { box: Box }[], c: number): Box[] {
  const { width, height, data } = image;
  const r = Math.max(4, Math.round(width / 160));
  const cols = Math.ceil(width / r);
  const rows = Math.ceil(height / r);
  const ink = new Uint8Array(cols * rows);
  for (let cy = 0; cy < rows; cy++) {
    for (let cx = 0; cx < cols; cx++) {
      let samples = 0;
      let dark = 0;
      const yEnd = Math.min(height, (cy + 1) * r);
      const xEnd = Math.min(width, (cx + 1) * r);
      for (let y = cy * r; y < yEnd; y += 2) {
        for (let x = cx * r; x < xEnd; x += 2) {
          const p = (y * width + x) * 4;
          samples++;
          if (luminance(data[p], data[p + 1], data[p + 2]) < INK_LEVEL) dark++;
        }
      }
      if (samples > 0 && dark / samples > INK_SHARE) ink[cy * cols + cx] = 1;
    }
  }
  for (const { box } of lines) {
    const grow = 0.3 * box.h;
    const x0 = Math.max(0, Math.floor(((box.x - grow) * c) / r));
    const y0 = Math.max(0, Math.floor(((box.y - grow) * c) / r));
    const x1 = Math.min(cols - 1, Math.floor(((box.x + box.w + grow) * c) / r));
    const y1 = Math.min(rows - 1, Math.floor(((box.y + box.h + grow) * c) / r));
    for (let y = y0; y <= y1; y++) ink.fill(0, y * cols + x0, y * cols + x1 + 1);
  }
  const regions: Box[] = [];
  const seen = new Uint8Array(cols * rows);
  const stack: number[] = [];
  for (let start = 0; start < ink.length; start++) {
    if (!ink[start] || seen[start]) continue;
    let cells = 0;
    let minX = cols;
    let minY = rows;
    let maxX = -1;
    let maxY = -1;
    seen[start] = 1;
    stack.push(start);
    while (stack.length > 0) {
      const cell = stack.pop()!;
      const x = cell % cols;
      const y = (cell - x) / cols;
      cells++;
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
      const visit = (next: number) => {
        if (ink[next] && !seen[next]) {
          seen[next] = 1;
          stack.push(next);
        }
      };
      if (x > 0) visit(cell - 1);
      if (x < cols - 1) visit(cell + 1);
      if (y > 0) visit(cell - cols);
      if (y < rows - 1) visit(cell + cols);
    }
    if (cells < MIN_CELLS || maxX - minX + 1 < MIN_SPAN || maxY - minY + 1 < MIN_SPAN) continue;
    regions.push({ x: (minX * r) / c, y: (minY * r) / c, w: ((maxX - minX + 1) * r) / c, h: ((maxY - minY + 1) * r) / c });
  }
  return regions;
}

/** The pixels of a region of the page image: from floor(x × c), floor(y × c), at least one pixel each way. */
export function cropRegion(image: RgbaImage, box: Box, c: number): RgbaImage {
  const x0 = Math.max(0, Math.min(image.width - 1, Math.floor(box.x * c)));
  const y0 = Math.max(0, Math.min(image.height - 1, Math.floor(box.y * c)));
  const w = Math.max(1, Math.min(image.width - x0, Math.ceil(box.w * c)));
  const h = Math.max(1, Math.min(image.height - y0, Math.ceil(box.h * c)));
  const out = new Uint8Array(w * h * 4);
  for (let y = 0; y < h; y++) {
    const from = ((y0 + y) * image.width + x0) * 4;
    out.set(image.data.subarray(from, from + w * 4), y * w * 4);
  }
  return { width: w, height: h, data: out };
}
