/** Colour and number conventions for everything written into PDF content streams. */

export type Rgb = [number, number, number];

/**
 * A number for a content stream: "0" below 0.000001 in magnitude, otherwise
 * rounded to three decimals without trailing zeros (1.5, 2, 0.333).
 */
export function formatNumber(value: number): string {
  if (!Number.isFinite(value) || Math.abs(value) < 0.000001) return '0';
  let text = value.toFixed(3);
  if (text.includes('.')) text = text.replace(/0+$/, '').replace(/\.$/, '');
  return text === '-0' ? '0' : text;
}

/** "#RRGGBB" (the "#" optional) → components 0–1; anything else is black. */
export function hexToRgb(hex: string): Rgb {
  const m = /^#?([0-9a-fA-F]{6})$/.exec(typeof hex === 'string' ? hex.trim() : '');
  if (!m) return [0, 0, 0];
  const n = parseInt(m[1], 16);
  return [((n >> 16) & 0xff) / 255, ((n >> 8) & 0xff) / 255, (n & 0xff) / 255];
}

const hexByte = (v: number) =>
  Math.round(Math.min(1, Math.max(0, Number.isFinite(v) ? v : 0)) * 255)
    .toString(16)
    .toUpperCase()
    .padStart(2, '0');

/**
 * A PDF colour triple → "#RRGGBB". Components are 0–1, or 0–255 when `scale` is 255.
 * Fewer than three components give no colour.
 */
export function rgbToHex(components: ArrayLike<number> | null | undefined, scale: 1 | 255 = 1): string | null {
  if (!components || components.length < 3) return null;
  return '#' + [0, 1, 2].map((i) => hexByte(components[i] / scale)).join('');
}

/** An engine colour (0–255 integers) → "#RRGGBB". */
export function byteColorToHex(r: number, g: number, b: number): string {
  return rgbToHex([r, g, b], 255) as string;
}

/** The content-stream colour operator: "r g b RG" (stroke) or "r g b rg" (fill). */
export function colorOperator(hex: string, target: 'fill' | 'stroke'): string {
  const [r, g, b] = hexToRgb(hex);
  return `${formatNumber(r)} ${formatNumber(g)} ${formatNumber(b)} ${target === 'stroke' ? 'RG' : 'rg'}`;
}
