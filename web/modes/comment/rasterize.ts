/**
 * The text rasteriser: text the standard PDF fonts cannot encode (Arabic, CJK, emoji) is drawn with
 * the interface fonts onto a canvas at four times its size and written into the appearance as a
 * PNG, so every viewer shows it as it looks here.
 */
import type { RasterText, TextRasterizer } from '../../engine/annotations';

export const RASTER_FONTS = '-apple-system, "SF Pro Text", "Inter Variable", Inter, "IBM Plex Sans Arabic", "Segoe UI", "Apple Color Emoji", "Segoe UI Emoji", "Noto Color Emoji", sans-serif';

const OVERSAMPLE = 4;

/** Whether the text runs right to left: it holds a Hebrew, Arabic or Syriac character. */
export function isRtl(text: string): boolean {
  return /[\u0590-\u08FF]/.test(text);
}

function wrap(ctx: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D, text: string, maxWidth: number | null): string[] {
  const lines: string[] = [];
  for (const paragraph of text.split(/\r\n|\r|\n/)) {
    if (maxWidth === null) {
      lines.push(paragraph);
      continue;
    }
    let current = '';
    for (const word of paragraph.split(' ')) {
      const candidate = current === '' ? word : `${current} ${word}`;
      if (current !== '' && ctx.measureText(candidate).width > maxWidth) {
        lines.push(current);
        current = word;
      } else {
        current = candidate;
      }
    }
    lines.push(current);
  }
  return lines;
}

async function fontsReady(font: string, text: string): Promise<void> {
  if (typeof document === 'undefined' || !document.fonts) return;
  try {
    await document.fonts.load(font, text);
    await document.fonts.ready;
  } catch {
    // Drawing with the fallback font is better than no drawing.
  }
}

async function toPng(canvas: HTMLCanvasElement | OffscreenCanvas): Promise<Uint8Array | null> {
  if ('convertToBlob' in canvas) return new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer());
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
}

function makeCanvas(width: number, height: number): HTMLCanvasElement | OffscreenCanvas | null {
  if (typeof document !== 'undefined') {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return canvas;
  }
  return typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(width, height) : null;
}

/** The text as a PNG with its unscaled width and height, or null without a canvas. */
export const rasterizeText: TextRasterizer = async (text, size, color, bold, maxWidth, align) => {
  const font = `${bold ? 700 : 400} ${size}px ${RASTER_FONTS}`;
  await fontsReady(font, text);
  const probe = makeCanvas(1, 1);
  const measure = probe?.getContext('2d') as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
  if (!probe || !measure) return null;
  measure.font = font;
  const lines = wrap(measure, text, maxWidth);
  const lineHeight = 1.25 * size;
  const widest = Math.max(0, ...lines.map((l) => measure.measureText(l).width));
  const width = Math.ceil(maxWidth ?? widest) + 2;
  const height = Math.ceil(lines.length * lineHeight);
  if (width <= 0 || height <= 0) return null;
  const canvas = makeCanvas(width * OVERSAMPLE, height * OVERSAMPLE);
  const ctx = canvas?.getContext('2d') as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
  if (!canvas || !ctx) return null;
  ctx.scale(OVERSAMPLE, OVERSAMPLE);
  ctx.font = font;
  ctx.fillStyle = color;
  ctx.textBaseline = 'top';
  const rtl = isRtl(text);
  ctx.direction = rtl ? 'rtl' : 'ltr';
  let x = 1;
  if (align === 'center') {
    ctx.textAlign = 'center';
    x = width / 2;
  } else if (align === 'right' || rtl) {
    ctx.textAlign = 'right';
    x = width - 1;
  } else {
    ctx.textAlign = 'left';
  }
  lines.forEach((line, i) => ctx.fillText(line, x, i * lineHeight + (lineHeight - size) / 2));
  const png = await toPng(canvas);
  const result: RasterText | null = png ? { png, width, height } : null;
  return result;
};
