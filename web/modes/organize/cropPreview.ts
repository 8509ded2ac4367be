/**
 * Where crop margins fall on a page as it is displayed. Margins apply to the page's own crop box
 * (unrotated); a page turned by /Rotate shows them turned with it.
 */
export interface Margins {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

/** Margins as seen on the displayed page for a page rotation of 0, 90, 180 or 270 degrees (clockwise). */
export function displayedMargins(m: Margins, rotation: number): Margins {
  switch ((((Math.round(rotation / 90) * 90) % 360) + 360) % 360) {
    case 90:
      return { top: m.left, right: m.top, bottom: m.right, left: m.bottom };
    case 180:
      return { top: m.bottom, right: m.left, bottom: m.top, left: m.right };
    case 270:
      return { top: m.right, right: m.bottom, bottom: m.left, left: m.top };
    default:
      return { ...m };
  }
}

/** A margin field's value in millimetres: numbers ≥ 0, anything else counts as 0. */
export function marginValue(text: string): number {
  const n = Number(String(text).trim().replace(',', '.'));
  return Number.isFinite(n) && n > 0 ? n : 0;
}
