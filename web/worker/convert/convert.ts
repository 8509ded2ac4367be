/**
 * Conversion of a PDF to another format. PDF/A is made from the document's own objects; pictures
 * (and picture slides) from rendered pages; every other format from one layout analysis of the
 * requested pages, with picture data only when the format embeds pictures.
 */
import { analyseDocument, isScannedPage } from '../layout/analyse';
import type { DocumentLayout } from '../layout/types';
import { extractPictures, mergedImage, pageImages } from './images';
import {
  baseNameOf,
  dpiOf,
  isConvertFormat,
  MIME,
  qualityOf,
  type ConvertFormat,
  type ConvertOptions,
  type ConvertResult,
  type OutputFile,
} from './options';

export interface ConvertContext {
  progress: (done: number, total: number) => void;
}

export const convertMessages = {
  unknownFormat: (format: string) => `Unknown conversion format "${format}".`,
} as const;

/** The layout of the requested pages, progress (pages done, pages + 1) as each page is read. */
function layoutOf(bytes: Uint8Array, options: ConvertOptions, withPictures: boolean, context: ConvertContext): Promise<DocumentLayout> {
  return analyseDocument(bytes, {
    pages: options.pages,
    password: options.password,
    tables: true,
    images: withPictures ? 'data' : 'bounds',
    onProgress: (done, total) => context.progress(done, total + 1),
  });
}

const mostlyScanned = (layout: DocumentLayout) => layout.pages.filter(isScannedPage).length * 2 > layout.pages.length;

async function fromLayout(bytes: Uint8Array, format: ConvertFormat, options: ConvertOptions, context: ConvertContext): Promise<ConvertResult> {
  const base = baseNameOf(options);
  const withPictures = format === 'docx' || format === 'pptx' || (format === 'html' && options.html?.images !== false);
  const layout = await layoutOf(bytes, options, withPictures, context);
  let data: Uint8Array;
  // Each writer is loaded when first asked for: most conversions need one of them, and the office
  // libraries are large.
  switch (format) {
    case 'docx':
      data = await (await import('./docx')).writeDocx(layout, { mode: options.docx?.mode, title: options.title });
      break;
    case 'xlsx':
      data = await (await import('./xlsx')).writeXlsx(layout, options.xlsx);
      break;
    case 'pptx':
      data = await (await import('./pptx')).writePptx(layout);
      break;
    case 'html':
      data = (await import('./html')).writeHtml(layout, { title: options.title, baseName: options.baseName, images: options.html?.images !== false });
      break;
    case 'txt':
      data = (await import('./text')).writeTxt(layout, options.txt?.pageSeparator);
      break;
    case 'csv':
      data = (await import('./text')).writeCsv(layout, options.csv?.mode, options.csv?.separator);
      break;
    case 'rtf':
      data = (await import('./rtf')).writeRtf(layout);
      break;
    case 'xml':
      data = (await import('./xml')).writeXml(layout, options.title);
      break;
    default:
      throw new Error(convertMessages.unknownFormat(format));
  }
  context.progress(1, 1);
  const file: OutputFile = { name: `${base}.${format}`, data, mime: MIME[format] };
  return { files: [file], scanned: mostlyScanned(layout), warnings: [] };
}

/** Converts `bytes` to `format`; see `ConvertOptions` for what can be chosen. */
export async function convertDocument(bytes: Uint8Array, format: string, options: ConvertOptions = {}, context: ConvertContext): Promise<ConvertResult> {
  if (!isConvertFormat(format)) throw new Error(convertMessages.unknownFormat(String(format)));
  const base = baseNameOf(options);
  if (format === 'pdfa') {
    const { makePdfA } = await import('./pdfa');
    const result = await makePdfA(bytes, { title: options.title });
    context.progress(1, 1);
    return {
      files: [{ name: `${base}-PDFA.pdf`, data: result.bytes, mime: MIME.pdf }],
      scanned: false,
      warnings: result.warnings,
      fontsNotEmbedded: result.fontsNotEmbedded,
    };
  }
  if (format === 'image') {
    const image = options.image ?? {};
    const common = { pages: options.pages, password: options.password, base, progress: context.progress };
    let files: OutputFile[];
    if (image.mode === 'extract') files = await extractPictures(bytes, common);
    else {
      const render = { ...common, format: image.format ?? 'png', dpi: dpiOf(image.dpi), quality: qualityOf(image.quality) };
      files = image.mode === 'merged' ? [await mergedImage(bytes, render)] : await pageImages(bytes, render);
    }
    context.progress(1, 1);
    return { files, scanned: false, warnings: [] };
  }
  if (format === 'pptx' && options.pptx?.mode === 'images') {
    const { writePictureSlides } = await import('./pptx');
    const data = await writePictureSlides(bytes, {
      pages: options.pages,
      password: options.password,
      dpi: dpiOf(options.pptx.dpi),
      quality: qualityOf(options.image?.quality),
      progress: context.progress,
    });
    context.progress(1, 1);
    return { files: [{ name: `${base}.pptx`, data, mime: MIME.pptx }], scanned: false, warnings: [] };
  }
  return fromLayout(bytes, format, options, context);
}
