/**
 * The Convert dialog's choices and the job options they stand for: every option of the chosen
 * format, the pages (none for PDF/A, which always takes the whole document) and the names.
 */
import type { ConvertFormat, ConvertOptions, CsvMode, DocxMode, ImageFormat, ImageMode, PptxMode, SheetMode } from '../../worker/jobs/convert.contract';

export const RESOLUTIONS = [72, 96, 150, 200, 300, 600] as const;
export const SEPARATORS = { comma: ',', semicolon: ';', tab: '\t' } as const;
export type SeparatorKey = keyof typeof SEPARATORS;
/** "1,234.56" passes "." and ","; "1.234,56" passes "," and ".". */
export const NUMBER_STYLES = { '1,234.56': { decimal: '.', thousands: ',' }, '1.234,56': { decimal: ',', thousands: '.' } } as const;
export type NumberStyle = keyof typeof NUMBER_STYLES;

export interface FormatSettings {
  format: ConvertFormat;
  docxMode: DocxMode;
  sheets: SheetMode;
  numbers: boolean;
  numberStyle: NumberStyle;
  pptxMode: PptxMode;
  imageMode: ImageMode;
  imageFormat: ImageFormat;
  dpi: number;
  /** JPEG quality in per cent, 30–100. */
  quality: number;
  csvMode: CsvMode;
  separator: SeparatorKey;
  htmlImages: boolean;
}

export const DEFAULT_SETTINGS: FormatSettings = {
  format: 'docx',
  docxMode: 'flow',
  sheets: 'perTable',
  numbers: true,
  numberStyle: '1,234.56',
  pptxMode: 'editable',
  imageMode: 'pages',
  imageFormat: 'png',
  dpi: 150,
  quality: 85,
  csvMode: 'tables',
  separator: 'comma',
  htmlImages: true,
};

/** The job's options for the dialog's choices: pages, names and every option of the chosen format. */
export function jobOptions(s: FormatSettings, base: string, pages: number[] | null, password?: string): ConvertOptions {
  const options: ConvertOptions = { baseName: base, title: base };
  if (s.format !== 'pdfa' && pages) options.pages = pages;
  if (password) options.password = password;
  const image = { format: s.imageFormat, mode: s.imageMode, dpi: s.dpi, quality: s.quality / 100 };
  switch (s.format) {
    case 'docx':
      options.docx = { mode: s.docxMode };
      break;
    case 'xlsx':
      options.xlsx = { sheets: s.sheets, numbers: s.numbers, ...NUMBER_STYLES[s.numberStyle] };
      break;
    case 'pptx':
      // Picture slides take their resolution and quality from the image settings.
      options.pptx = { mode: s.pptxMode, dpi: s.dpi };
      options.image = image;
      break;
    case 'image':
      options.image = image;
      break;
    case 'csv':
      options.csv = { mode: s.csvMode, separator: SEPARATORS[s.separator] };
      break;
    case 'html':
      options.html = { images: s.htmlImages };
      break;
  }
  return options;
}

/** Whether a conversion of `pageCount` requested pages gives several image files. */
export function severalImages(s: FormatSettings, pageCount: number): boolean {
  return s.format === 'image' && (s.imageMode === 'extract' || (s.imageMode === 'pages' && pageCount > 1));
}
