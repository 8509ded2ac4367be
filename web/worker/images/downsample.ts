/** Box downsampling of RGBA pixels, used by compression and by page comparison. */
import type { RgbaImage } from './codec';

/**
 * Shrinks the image so that neither side exceeds `target` pixels. Each new pixel is the plain
 * average (all four channels) of the block of source pixels it covers; an image already within
 * the target (scale ≥ 0.999) comes back unchanged.
 */
export function downsample(image: RgbaImage, target: number): RgbaImage {
  const { width, height, data } = image;
  const r = Math.min(1, target / width, target / height);
  if (r >= 0.999) return image;
  const w = Math.max(1, Math.round(width * r));
  const h = Math.max(1, Math.round(height * r));
  const sx = width / w;
  const sy = height / h;
  // Source column span of every new column, computed once.
  const x0 = new Int32Array(w);
  const x1 = new Int32Array(w);
  for (let x = 0; x < w; x++) {
    x0[x] = Math.floor(x * sx);
    x1[x] = Math.min(width, Math.max(x0[x] + 1, Math.floor((x + 1) * sx)));
  }
  const out = new Uint8Array(w * h * 4);
  const sums = new Float64Array(w * 4);
  for (let y = 0; y < h; y++) {
    const ya = Math.floor(y * sy);
    const yb = Math.min(height, Math.max(ya + 1, Math.floor((y + 1) * sy)));
    sums.fill(0);
    for (let row = ya; row < yb; row++) {
      const base = row * width * 4;
      for (let x = 0; x < w; x++) {
        let r0 = 0;
        let g0 = 0;
        let b0 = 0;
        let a0 = 0;
        for (let p = base + x0[x] * 4, end = base + x1[x] * 4; p < end; p += 4) {
          r0 += data[p];
          g0 += data[p + 1];
          b0 += data[p + 2];
          a0 += data[p + 3];
        }
        const s = x * 4;
        sums[s] += r0;
        sums[s + 1] += g0;
        sums[s + 2] += b0;
        sums[s + 3] += a0;
      }
    }
    const rows = yb - ya;
    let o = y * w * 4;
    for (let x = 0; x < w; x++, o += 4) {
      const n = rows * (x1[x] - x0[x]);
      const s = x * 4;
      out[o] = Math.round(sums[s] / n);
      out[o + 1] = Math.round(sums[s + 1] / n);
      out[o + 2] = Math.round(sums[s + 2] / n);
      out[o + 3] = Math.round(sums[s + 3] / n);
    }
  }
  return { width: w, height: h, data: out };
}
