/**
 * The picture of a visible digital signature: the signer's name large on the left (right-aligned in
 * the left half when it is Arabic), and on the right the lines "Digitally signed by …", the date and
 * the reason. Drawn at three times the rectangle's size in points, on a transparent background.
 */
import type { CertificateSummary } from '../../../engine/sign';
import { intlLocale, type Lang } from '../../../shell/i18n';

export const FONT_STACK = "'Inter Variable', 'Inter', 'IBM Plex Sans Arabic', -apple-system, 'Segoe UI', sans-serif";
const NAME_COLOR = '#0a3d91';
const TEXT_COLOR = '#1c1c1e';
const SCALE = 3;
const ARABIC = /[\u0600-\u06FF]/;

export interface TextRun {
  text: string;
  x: number;
  y: number;
  size: number;
  weight: 400 | 600;
  color: string;
  direction: 'ltr' | 'rtl';
  align: 'left' | 'right';
  maxWidth?: number;
}

/**
 * Where each text goes, in points of a `width` × `height` box. `measure` gives a text's width at a
 * size and weight; `lines` are the detail lines in order.
 */
export function layoutAppearance(
  name: string,
  lines: readonly string[],
  width: number,
  height: number,
  measure: (text: string, size: number, weight: 400 | 600) => number,
): TextRun[] {
  let size = Math.min(0.42 * height, 26);
  while (measure(name, size, 600) > 0.46 * width && size > 7) size -= 1;
  const rtl = ARABIC.test(name);
  const runs: TextRun[] = [
    { text: name, x: rtl ? 0.48 * width : 4, y: height / 2, size, weight: 600, color: NAME_COLOR, direction: rtl ? 'rtl' : 'ltr', align: rtl ? 'right' : 'left' },
  ];
  const n = lines.length;
  const f = Math.min(height / (n + 1), 9);
  lines.forEach((text, i) => {
    runs.push({ text, x: 0.52 * width, y: height / 2 + (i - (n - 1) / 2) * 1.25 * f, size: f, weight: 400, color: TEXT_COLOR, direction: 'ltr', align: 'left', maxWidth: 0.47 * width });
  });
  return runs;
}

/** The detail lines: who signed, when (medium date, short time, Latin digits in Arabic), why. */
export function detailLines(
  info: Pick<CertificateSummary, 'name'>,
  reason: string,
  date: Date,
  lang: Lang,
  t: (key: string, values?: Record<string, string>) => string,
): string[] {
  const when = new Intl.DateTimeFormat(intlLocale(lang), { dateStyle: 'medium', timeStyle: 'short' }).format(date);
  const lines = [t('sign.signedByLine', { name: info.name }), t('sign.dateLine', { date: when })];
  if (reason) lines.push(t('sign.reasonLine', { reason }));
  return lines;
}

const font = (size: number, weight: number) => `${weight} ${size}px ${FONT_STACK}`;

/** Waits for the interface fonts the text needs (they load on first use). */
async function fontsFor(texts: readonly string[]): Promise<void> {
  const fonts = (document as Document & { fonts?: FontFaceSet }).fonts;
  if (!fonts) return;
  const sample = texts.join(' ');
  await Promise.all([fonts.load(font(20, 600), sample), fonts.load(font(9, 400), sample)]).catch(() => undefined);
}

/** Draws the appearance for a `width` × `height` point rectangle and returns it as PNG bytes. */
export async function renderDigitalAppearance(
  info: Pick<CertificateSummary, 'name'>,
  reason: string,
  width: number,
  height: number,
  lang: Lang,
  t: (key: string, values?: Record<string, string>) => string,
  date = new Date(),
): Promise<Uint8Array> {
  const lines = detailLines(info, reason, date, lang, t);
  await fontsFor([info.name, ...lines]);
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(width * SCALE));
  canvas.height = Math.max(1, Math.round(height * SCALE));
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('Canvas 2D is unavailable');
  ctx.scale(SCALE, SCALE);
  ctx.textBaseline = 'middle';
  const measure = (text: string, size: number, weight: 400 | 600) => {
    ctx.font = font(size, weight);
    return ctx.measureText(text).width;
  };
  for (const run of layoutAppearance(info.name, lines, width, height, measure)) {
    ctx.font = font(run.size, run.weight);
    ctx.fillStyle = run.color;
    ctx.direction = run.direction;
    ctx.textAlign = run.align;
    if (run.maxWidth) ctx.fillText(run.text, run.x, run.y, run.maxWidth);
    else ctx.fillText(run.text, run.x, run.y);
  }
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error('Canvas 2D is unavailable');
  return new Uint8Array(await blob.arrayBuffer());
}
