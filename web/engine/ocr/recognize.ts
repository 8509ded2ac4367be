/**
 * Recognising the text of a document: the interface thread sequences the work page by page. The
 * processing worker draws each page (`ocrImage`), the OCR engine worker reads it, and once every
 * page is read the processing worker writes the text into the PDF (`applyOcr`). At most two page
 * images exist at a time (the next one is drawn while the engine reads the current one), and only
 * the recognised words of the pages are kept, so a long scan needs no more memory than a short one.
 *
 * Other features call `recognizeDocument` with their own settings, or `recognizeForOutput` for
 * the fixed settings of conversion, PDF creation, batch and the copilot.
 */
import { abortError, isAbortError, runJob } from '../jobs';
import { isRtlChar } from '../text';
import { applyOcrJob, type ApplyOcrOptions, type LineTurn, type OcrLine, type OcrMode, type OcrWord, type RecognisedPage } from '../../worker/jobs/applyOcr.contract';
import { countPagesJob } from '../../worker/jobs/countPages.contract';
import { ocrImageJob, type OcrImage } from '../../worker/jobs/ocrImage.contract';
import { scanInfoJob } from '../../worker/jobs/scanInfo.contract';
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
  /** Told of each page whose text could not be read (nothing is written on it). */
  onUnreadable?: (page: number) => void;
}

/** Words the engine is this unsure of or less are not written. */
export const MIN_CONFIDENCE = 25;
/** Resolution of "Automatic", and of "Same as the scan" without a scanned picture. */
export const AUTO_DPI = 300;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/**
 * A page whose words the engine is this unsure of on average is read as noise: a scan upside
 * down (the engine turns sideways text itself, not this), or one too faint or damaged. Upright
 * pages read at 90 and more; an upside-down page at about 30. A page with only a few words (a
 * stamp, a page number) is never judged.
 */
const UNREADABLE_BELOW = 50;
const UNREADABLE_MIN_WORDS = 10;

export function looksUnreadable(blocks: readonly EngineBlock[] | null | undefined): boolean {
  let count = 0;
  let sum = 0;
  for (const block of blocks ?? []) {
    for (const paragraph of block.paragraphs ?? []) {
      for (const line of paragraph.lines ?? []) {
        for (const word of line.words ?? []) {
          if (!(word.text ?? '').trim()) continue;
          count++;
          sum += word.confidence;
        }
      }
    }
  }
  return count >= UNREADABLE_MIN_WORDS && sum / count < UNREADABLE_BELOW;
}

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

/** Letters of a line, spaces left out. */
const letterCount = (line: OcrLine) => line.words.reduce((n, w) => n + Array.from(w.text).length, 0);

/**
 * Marks the lines whose text runs up or down the page. The engine reads a page scanned sideways
 * as columns of turned text and gives each line's box as it lies on the page: taller than wide.
 * On a page where most lines of some length lie so, every line taller than wide is turned; on an
 * upright page only long lines that are clearly vertical (labels along an edge). Which way they
 * turn follows the order of the words in the lines of several words: downwards when each word
 * lies below the one before it.
 */
export function markTurnedLines(lines: OcrLine[]): void {
  const long = lines.filter((l) => letterCount(l) >= 4);
  const upright = long.filter((l) => l.box.w >= l.box.h).length;
  const sideways = long.length > 0 && long.length - upright > upright;
  const turned = lines.filter((l) => (sideways ? l.box.h > l.box.w && letterCount(l) >= 2 : letterCount(l) >= 6 && l.box.h > 2 * l.box.w));
  if (turned.length === 0) return;
  let down = 0;
  let up = 0;
  for (const line of turned) {
    for (let i = 1; i < line.words.length; i++) {
      const step = line.words[i].box.y - line.words[i - 1].box.y;
      if (step > 0) down++;
      else if (step < 0) up++;
    }
  }
  const turn: LineTurn = up > down ? 270 : 90;
  for (const line of turned) line.turn = turn;
}

/**
 * The engine's blocks as recognised lines in points: words above the confidence floor whose text
 * is not blank, lines that keep at least one, each line right-to-left when its text has a
 * right-to-left character or the engine marked its paragraph so, and lines running up or down
 * the page marked with their turn.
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
  markTurnedLines(lines);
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
    await runJob(countPagesJob, [bytes], jobOptions);
    const scanDpi = request.resolution === 'original' ? (await runJob(scanInfoJob, [bytes, pages, request.password ?? null], jobOptions)).dpi : null;
    const dpi = resolveResolution(request.resolution, scanDpi);
    // A page drawn ahead may be left unread when the run stops; its failure surfaces only if it is read.
    const drawPage = (index: number) => {
      const drawn = runJob(ocrImageJob, [bytes, index, dpi, request.password ?? null], jobOptions);
      drawn.catch(() => undefined);
      return drawn;
    };
    // The first page is drawn while the engine starts.
    let next: Promise<OcrImage> | null = count > 0 ? drawPage(pages[0]) : null;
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
      const image = await (next ?? drawPage(index));
      // The processing worker draws the next page while the engine reads this one.
      next = k + 1 < count ? drawPage(pages[k + 1]) : null;
      check();
      onEngineProgress((share) => {
        if (!signal?.aborted) onStatus?.({ phase: 'recognizing', page: index, done: k + Math.min(1, Math.max(0, share)), total: count });
      });
      const result = await untilAborted(engine.recognize(image.png), signal);
      if (looksUnreadable(result.blocks)) {
        // Writing noise would make the page find words it does not hold; the caller says which pages were left.
        request.onUnreadable?.(index);
        continue;
      }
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
    return await runJob(applyOcrJob, [bytes, recognised, options], jobOptions);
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
 * Returns the new bytes, the number of pages recognised and the pages whose text could not be read.
 */
export async function recognizeForOutput(bytes: Uint8Array, options: OutputRecognitionOptions): Promise<{ bytes: Uint8Array; pages: number; unreadable: number[] }> {
  const mode = options.mode ?? 'searchable';
  const jobOptions = { signal: options.signal };
  let pages: number[];
  if (options.scannedOnly) {
    const info = await runJob(scanInfoJob, [bytes, null, null], jobOptions);
    pages = mode === 'searchable' ? info.scanned : Array.from({ length: info.total }, (_, i) => i);
    if (pages.length === 0) return { bytes, pages: 0, unreadable: [] };
  } else {
    pages = Array.from({ length: await runJob(countPagesJob, [bytes], jobOptions) }, (_, i) => i);
  }
  const unreadable: number[] = [];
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
    onUnreadable: (page) => unreadable.push(page),
  });
  return { bytes: out, pages: pages.length - unreadable.length, unreadable };
}
