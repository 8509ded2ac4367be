/**
 * What a conversion is asked for: the target format, its options with their defaults, and the
 * names and types of the files it produces. Shared by the worker's writers and the Convert dialog.
 */

export const CONVERT_FORMATS = ['docx', 'xlsx', 'pptx', 'image', 'html', 'txt', 'rtf', 'xml', 'csv', 'pdfa'] as const;
export type ConvertFormat = (typeof CONVERT_FORMATS)[number];

export const IMAGE_FORMATS = ['png', 'jpeg', 'tiff', 'bmp', 'gif'] as const;
export type ImageFormat = (typeof IMAGE_FORMATS)[number];

export type DocxMode = 'flow' | 'exact';
export type SheetMode = 'perTable' | 'perPage' | 'single';
export type PptxMode = 'editable' | 'images';
export type ImageMode = 'pages' | 'merged' | 'extract';
export type CsvMode = 'tables' | 'lines';

export interface ConvertOptions {
  /** 0-based page indexes in the order wanted; default every page (PDF/A always takes the whole document). */
  pages?: number[];
  password?: string;
  /** Output file names start with it; default "document". */
  baseName?: string;
  title?: string;
  docx?: { mode?: DocxMode };
  xlsx?: { sheets?: SheetMode; numbers?: boolean; decimal?: string; thousands?: string };
  pptx?: { mode?: PptxMode; dpi?: number };
  image?: { format?: ImageFormat; mode?: ImageMode; dpi?: number; quality?: number };
  csv?: { mode?: CsvMode; separator?: string };
  html?: { images?: boolean };
  txt?: { pageSeparator?: string };
}

export interface OutputFile {
  name: string;
  data: Uint8Array;
  mime: string;
}

export interface ConvertResult {
  files: OutputFile[];
  /** The layout was built and more than half of its pages look scanned. */
  scanned: boolean;
  /** Notes of the PDF/A conversion ("removedJavaScript", "fontsNotEmbedded", …); empty otherwise. */
  warnings: string[];
  /** PDF/A only: base names of the fonts that are not embedded. */
  fontsNotEmbedded?: string[];
}

export const MIME = {
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
  rtf: 'application/rtf',
  html: 'text/html',
  txt: 'text/plain',
  xml: 'application/xml',
  csv: 'text/csv',
  pdf: 'application/pdf',
} as const;

export const IMAGE_TYPES: Record<ImageFormat, { ext: string; mime: string }> = {
  png: { ext: 'png', mime: 'image/png' },
  jpeg: { ext: 'jpg', mime: 'image/jpeg' },
  tiff: { ext: 'tif', mime: 'image/tiff' },
  bmp: { ext: 'bmp', mime: 'image/bmp' },
  gif: { ext: 'gif', mime: 'image/gif' },
};

export const DEFAULT_DPI = 150;
export const DEFAULT_IMAGE_QUALITY = 0.88;
export const DEFAULT_PAGE_SEPARATOR = '\n\f\n';

export const isConvertFormat = (value: unknown): value is ConvertFormat => (CONVERT_FORMATS as readonly unknown[]).includes(value);

/** The base name of the outputs: the option when it holds something, else "document". */
export function baseNameOf(options: ConvertOptions): string {
  const base = typeof options.baseName === 'string' ? options.baseName.trim() : '';
  return base || 'document';
}

const digits = (n: number) => String(Math.max(1, Math.floor(n))).length;

/** "{base}-{n}.{ext}": n is the 1-based page number padded to the digits of the number of requested pages. */
export function pageImageName(base: string, pageIndex: number, requested: number, ext: string): string {
  return `${base}-${String(pageIndex + 1).padStart(digits(requested), '0')}.${ext}`;
}

/** "{base}-p{n}-{k}.{ext}": n padded to the digits of the document's page count, k counting over the whole document. */
export function extractedPictureName(base: string, pageIndex: number, pageCount: number, k: number, ext: string): string {
  return `${base}-p${String(pageIndex + 1).padStart(digits(pageCount), '0')}-${k}.${ext}`;
}

/** A resolution option as a usable number of dots per inch. */
export function dpiOf(value: unknown, fallback = DEFAULT_DPI): number {
  const n = Number(value);
  return Number.isFinite(n) && n > 0 ? Math.min(n, 2400) : fallback;
}

/** A 0–1 quality option, the default when it is missing or not a number. */
export function qualityOf(value: unknown, fallback = DEFAULT_IMAGE_QUALITY): number {
  const n = Number(value);
  return value !== undefined && value !== null && Number.isFinite(n) ? Math.min(1, Math.max(0, n)) : fallback;
}

/** Units of the office formats. */
export const twips = (pt: number) => Math.round(pt * 20);
export const halfPoints = (pt: number) => Math.round(pt * 2);
export const emu = (pt: number) => Math.round(pt * 12700);
export const pixels = (pt: number) => Math.max(1, Math.round((pt * 96) / 72));
export const inches = (pt: number) => pt / 72;
