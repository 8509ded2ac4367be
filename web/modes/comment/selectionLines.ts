/** Text selections become text-markup quadrilaterals: one per line of selected text. */

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * Merges the selection's rectangles (view space, y down) into lines: rectangles wider and taller
 * than 0.5, ordered by vertical centre; a rectangle joins a line when their centres differ by
 * less than half the larger height. Each line is the union of its rectangles.
 */
export function mergeLines(rects: readonly Box[]): Box[] {
  const usable = rects.filter((r) => r.right - r.left > 0.5 && r.bottom - r.top > 0.5);
  usable.sort((a, b) => a.top + a.bottom - (b.top + b.bottom));
  const lines: Box[] = [];
  for (const r of usable) {
    const line = lines[lines.length - 1];
    if (line) {
      const centre = (r.top + r.bottom) / 2;
      const lineCentre = (line.top + line.bottom) / 2;
      const height = Math.max(r.bottom - r.top, line.bottom - line.top);
      if (Math.abs(centre - lineCentre) < height / 2) {
        line.left = Math.min(line.left, r.left);
        line.right = Math.max(line.right, r.right);
        line.top = Math.min(line.top, r.top);
        line.bottom = Math.max(line.bottom, r.bottom);
        continue;
      }
    }
    lines.push({ ...r });
  }
  return lines;
}
