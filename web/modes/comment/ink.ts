/** Freehand strokes: points are recorded as the pointer moves and simplified when it lifts. */

/** Points closer than this (CSS pixels) to the last recorded one are not recorded. */
export const MIN_STEP_PX = 1.5;
/** Simplification tolerance, in points. */
export const INK_TOLERANCE = 0.4;

/**
 * Ramer–Douglas–Peucker over a flat x, y list, keeping the first and last points. Iterative, so a
 * path of any length neither recurses deeply nor blocks for long.
 */
export function simplifyPath(points: readonly number[], tolerance = INK_TOLERANCE): number[] {
  const n = Math.floor(points.length / 2);
  if (n <= 2) return points.slice(0, n * 2);
  const keep = new Uint8Array(n);
  keep[0] = 1;
  keep[n - 1] = 1;
  const stack: number[] = [0, n - 1];
  const tol2 = tolerance * tolerance;
  while (stack.length) {
    const last = stack.pop()!;
    const first = stack.pop()!;
    const ax = points[2 * first];
    const ay = points[2 * first + 1];
    const dx = points[2 * last] - ax;
    const dy = points[2 * last + 1] - ay;
    const len2 = dx * dx + dy * dy;
    let worst = -1;
    let worstD = tol2;
    for (let i = first + 1; i < last; i++) {
      const px = points[2 * i] - ax;
      const py = points[2 * i + 1] - ay;
      let d: number;
      if (len2 === 0) d = px * px + py * py;
      else {
        const cross = px * dy - py * dx;
        d = (cross * cross) / len2;
      }
      if (d > worstD) {
        worstD = d;
        worst = i;
      }
    }
    if (worst >= 0) {
      keep[worst] = 1;
      stack.push(first, worst, worst, last);
    }
  }
  const out: number[] = [];
  for (let i = 0; i < n; i++) if (keep[i]) out.push(points[2 * i], points[2 * i + 1]);
  return out;
}
