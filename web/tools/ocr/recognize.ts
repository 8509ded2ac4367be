/**
 * Recognising the text of a document: the interface thread sequences the work page by page. The
 * processing worker draws each page (`ocrImage`), the OCR engine worker reads it, and once every
 * page is read the processing worker writes the text into the PDF (`applyOcr`). Only one page
 * image exists at a time, and only the recognised words of the pages are kept, so a long scan
 * needs no more memory than a short one.
 *
 * Other features call `recognizeDocument` with their own settings, or `recognizeForOutput` for
 * the fixed settings of conversion, PDF creation, batch and the copilot.
 */
import { abortError, isAbortError, runJobToEnd } from '../../engine/jobs';
import { isRtlChar } from '../../engine/text';
import type { ApplyOcrOptions, OcrImage, OcrLine, OcrMode, OcrWord, RecognisedPage, ScanInfo } from '../../worker/ocr/types';
import { obtainOcrEngine, onEngineProgress, stopOcrEngine, type EngineBbox, type EngineBlock } from './engine';
import { normaliseLanguages } from './languages';
import { ensureModels } from './models';

export type Resolution = 'auto' | 'original' | number;

export interface OcrStatus {
  phase: 'loading' | 'recognizing' | 'writing';
  /** 0-based index of the page being recognised. */
  page?: number;
  /** Pages recognised so far; while recognising it includes the share of the current page. */
  done: number;
  total: number;
}

export interface RecognitionRequest {
  languages: readonly string[];
  /** 0-based indexes, recognised in this order. */
  pages: readonly number[];
  mode: OcrMode;
  resolution: Resolution;
  keepPictures: boolean;
  keepColors: boolean;
  keepHeadersFooters: boolean;
  password?: string;
  signal?: AbortSignal;
  onStatus?: (status: OcrStatus) => void;
}

/** Words the engine is this unsure of or less are not written. */
export const MIN_CONFIDENCE = 25;
/** Resolution of "Automatic", and of "Same as the scan" without a scanned picture. */
export const AUTO_DPI = 300;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/**
 * The resolution pages are drawn at for recognition: 300 dpi for "auto"; the scan's own
 * (150–600) for "original"; a number within 72–600 (none or 0 means 300).
 */
export function resolveResolution(choice: Resolution, scanDpi: number | null = null): number {
  if (choice === 'auto') return AUTO_DPI;
  if (choice === 'original') return clamp(scanDpi ?? AUTO_DPI, 150, 600);
  const n = Number(choice);
  return Number.isFinite(n) && n > 0 ? clamp(n, 72, 600) : AUTO_DPI;
}

/**
 * Undoes the straightening the engine applied before reading: it turned the image about its
 * centre by `angle`, so every box it reports is turned back about the same centre. A box keeps
 * its size; only its centre moves (a degree or two of skew).
 */
function unrotate(b: EngineBbox, angle: number, width: number, height: number): EngineBbox {
  if (!angle) return b;
  const cx = width / 2;
  const cy = height / 2;
  const mx = (b.x0 + b.x1) / 2 - cx;
  const my = (b.y0 + b.y1) / 2 - cy;
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  const dx = cx + mx * cos - my * sin - (b.x0 + b.x1) / 2;
  const dy = cy + mx * sin + my * cos - (b.y0 + b.y1) / 2;
  return { x0: b.x0 + dx, y0: b.y0 + dy, x1: b.x1 + dx, y1: b.y1 + dy };
}

export interface ImageFrame {
  /** Points per pixel. */
  scale: number;
  width: number;
  height: number;
  /** The engine's straightening angle (radians). */
  angle?: number;
}

/**
 * The engine's blocks as recognised lines in points: words above the confidence floor whose text
 * is not blank, lines that keep at least one, each line right-to-left when its text has a
 * right-to-left character or the engine marked its paragraph so.
 */
export function linesFromBlocks(blocks: readonly EngineBlock[] | null | undefined, frame: ImageFrame): OcrLine[] {
  const { scale, width, height, angle = 0 } = frame;
  const boxOf = (bbox: EngineBbox) => {
    const b = unrotate(bbox, angle, width, height);
    return { x: b.x0 * scale, y: b.y0 * scale, w: (b.x1 - b.x0) * scale, h: (b.y1 - b.y0) * scale };
  };
  const lines: OcrLine[] = [];
  for (const block of blocks ?? []) {
    for (const paragraph of block.paragraphs ?? []) {
      for (const line of paragraph.lines ?? []) {
        const words: OcrWord[] = [];
        for (const word of line.words ?? []) {
          const text = (word.text ?? '').trim();
          if (text && word.confidence > MIN_CONFIDENCE) words.push({ text, confidence: word.confidence, box: boxOf(word.bbox) });
        }
        if (words.length === 0) continue;
        const rtl = Array.from(line.text ?? '').some(isRtlChar) || paragraph.is_ltr === false;
        lines.push({ words, dir: rtl ? 'rtl' : 'ltr', box: boxOf(line.bbox) });
      }
    }
  }
  return lines;
}

/** Waits for the work unless the signal is raised first (the work is then left to the stopped engine). */
function untilAborted<T>(work: Promise<T>, signal?: AbortSignal): Promise<T> {
  if (!signal) return work;
  if (signal.aborted) return Promise.reject(abortError());
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortError());
    signal.addEventListener('abort', onAbort, { once: true });
    work.then(
      (value) => {
        signal.removeEventListener('abort', onAbort);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener('abort', onAbort);
        reject(error);
      },
    );
  });
}

/**
 * Recognises the requested pages and writes their text into the document; returns the new
 * bytes. Cancelling (the signal) stops the OCR engine worker and fails with "Cancelled"; any
 * failure leaves the given bytes as they were.
 */
export async function recognizeDocument(bytes: Uint8Array, request: RecognitionRequest): Promise<Uint8Array> {
  const { signal, onStatus } = request;
  const pages = [...request.pages];
  const count = pages.length;
  const check = () => {
    if (signal?.aborted) throw abortError();
  };
  const jobOptions = { signal };
  try {
    check();
    onStatus?.({ phase: 'loading', done: 0, total: count });
    // The writer must be able to change the document (an encrypted one it cannot): that is known
    // now, before any page is read, rather than after all of them.
    await runJobToEnd('countPages', [bytes], jobOptions);
    const scanDpi = request.resolution === 'original' ? (await runJobToEnd<ScanInfo>('scanInfo', [bytes, pages, request.password ?? null], jobOptions)).dpi : null;
    const dpi = resolveResolution(request.resolution, scanDpi);
    const languages = normaliseLanguages(request.languages);
    await ensureModels(languages, signal);
    check();
    const engine = await untilAborted(obtainOcrEngine(languages), signal);
    await untilAborted(
      engine.setParameters({
        tessedit_pageseg_mode: '3',
        preserve_interword_spaces: '1',
        user_defined_dpi: String(Math.round(dpi)),
      }),
      signal,
    );
    const recognised: RecognisedPage[] = [];
    for (const [k, index] of pages.entries()) {
      check();
      onStatus?.({ phase: 'recognizing', page: index, done: k, total: count });
      const image = await runJobToEnd<OcrImage>('ocrImage', [bytes, index, dpi, request.password ?? null], jobOptions);
      check();
      onEngineProgress((share) => {
        if (!signal?.aborted) onStatus?.({ phase: 'recognizing', page: index, done: k + Math.min(1, Math.max(0, share)), total: count });
      });
      const result = await untilAborted(engine.recognize(image.png), signal);
      recognised.push({
        index,
        lines: linesFromBlocks(result.blocks, { scale: image.widthPt / image.width, width: image.width, height: image.height, angle: result.rotateRadians ?? 0 }),
      });
    }
    check();
    onStatus?.({ phase: 'writing', done: count, total: count });
    const options: ApplyOcrOptions = {
      mode: request.mode,
      keepPictures: request.keepPictures,
      keepColors: request.keepColors,
      keepHeadersFooters: request.keepHeadersFooters,
      dpi: Math.min(200, dpi),
    };
    return await runJobToEnd<Uint8Array>('applyOcr', [bytes, recognised, options], jobOptions);
  } catch (error) {
    // A cancelled run stops the engine at once; an engine that failed is not trusted again.
    if (signal?.aborted || isAbortError(error)) {
      stopOcrEngine();
      throw abortError();
    }
    if ((error as { name?: unknown })?.name !== 'ModelUnavailableError') stopOcrEngine();
    throw error;
  } finally {
    onEngineProgress(null);
  }
}

export interface OutputRecognitionOptions {
  languages: readonly string[];
  /** Only the pages that look scanned (batch and copilot); otherwise every page. */
  scannedOnly?: boolean;
  mode?: OcrMode;
  signal?: AbortSignal;
  onStatus?: (status: OcrStatus) => void;
}

/**
 * Recognition with the fixed settings other features use ("Recognize text first" in conversion,
 * "Make scanned images searchable" in PDF creation, batch, the copilot): Searchable Image unless a
 * mode is given, automatic resolution, every keep-option on. With `scannedOnly` the whole
 * document is checked first and only its scanned pages are read; a searchable run on a document
 * without scanned pages returns the bytes unchanged (the visible modes read every page).
 * Returns the new bytes and the number of pages recognised.
 */
export async function recognizeForOutput(bytes: Uint8Array, options: OutputRecognitionOptions): Promise<{ bytes: Uint8Array; pages: number }> {
  const mode = options.mode ?? 'searchable';
  const jobOptions = { signal: options.signal };
  let pages: number[];
  if (options.scannedOnly) {
    const info = await runJobToEnd<ScanInfo>('scanInfo', [bytes, null, null], jobOptions);
    pages = mode === 'searchable' ? info.scanned : Array.from({ length: info.total }, (_, i) => i);
    if (pages.length === 0) return { bytes, pages: 0 };
  } else {
    pages = Array.from({ length: await runJobToEnd<number>('countPages', [bytes], jobOptions) }, (_, i) => i);
  }
  const out = await recognizeDocument(bytes, {
    languages: options.languages,
    pages,
    mode,
    resolution: 'auto',
    keepPictures: true,
    keepColors: true,
    keepHeadersFooters: true,
    signal: options.signal,
    onStatus: options.onStatus,
  });
  return { bytes: out, pages: pages.length };
}
