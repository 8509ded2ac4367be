/**
 * The OCR engine worker: at most one, driven from the interface thread and kept for the language
 * set it was made for (key: the sorted codes joined by "+"). A run with the same languages reuses
 * it with its loaded models; other languages replace it. Creation that fails or does not finish in
 * time is forgotten, so the next run tries again. `stopOcrEngine` ends it at once (cancellation).
 */
import { engineKey } from './languages';
import { ocrAssetUrls } from './assets';
import { MODEL_CACHE_PATH } from './models';

/** The engine's result tree, as far as recognition reads it (boxes in pixels of the image). */
export interface EngineBbox {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}
export interface EngineWord {
  text: string;
  confidence: number;
  bbox: EngineBbox;
}
export interface EngineLine {
  text: string;
  bbox: EngineBbox;
  words: EngineWord[];
}
export interface EngineParagraph {
  is_ltr?: boolean;
  lines: EngineLine[];
}
export interface EngineBlock {
  paragraphs: EngineParagraph[];
}
export interface EngineResult {
  blocks: EngineBlock[] | null;
  /** The skew the engine straightened the image by before reading it (radians). */
  rotateRadians: number | null;
}

export interface OcrEngine {
  setParameters(params: Record<string, string>): Promise<unknown>;
  /** Recognises a PNG, straightening a skewed page first. */
  recognize(png: Uint8Array): Promise<EngineResult>;
  terminate(): void;
}

/** Makes an engine for the languages; `progress` gets the share (0–1) of the page being recognised. */
export type EngineFactory = (languages: readonly string[], progress: (share: number) => void) => Promise<OcrEngine>;

export const engineMessages = {
  notStarted: 'The text recognition engine could not be started.',
  stopped: 'The text recognition engine stopped unexpectedly.',
} as const;

/**
 * How long the engine may take to start. Where WebAssembly is refused the wrapper never settles;
 * starting includes compiling the engine and reading the models, slow on a busy machine.
 */
export const ENGINE_START_MS = 120_000;

const asError = (reason: unknown, fallback: string) =>
  reason instanceof Error ? reason : new Error(typeof reason === 'string' && reason ? reason : fallback);

/** The real engine: tesseract.js in a classic worker of our own origin, the SIMD LSTM core, LSTM only. */
export const tesseractFactory: EngineFactory = async (languages, progress) => {
  const { createWorker, OEM } = await import('tesseract.js');
  const { workerPath, corePath, langPath } = ocrAssetUrls();
  const created = createWorker([...languages], OEM.LSTM_ONLY, {
    workerPath,
    corePath,
    langPath,
    // The worker script is loaded by its address; no blob wrapper (the policy allows our origin).
    workerBlobURL: false,
    gzip: true,
    // Downloaded models are put in the cache beforehand; the engine only reads it.
    cacheMethod: 'readOnly',
    cachePath: MODEL_CACHE_PATH,
    logger: (message) => {
      if (message.status === 'recognizing text') progress(message.progress);
    },
    // Failures reach the caller through the promises; without a handler the wrapper throws them again.
    errorHandler: () => undefined,
  });
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(engineMessages.notStarted)), ENGINE_START_MS);
  });
  let worker: Awaited<typeof created>;
  try {
    worker = await Promise.race([created, timeout]);
  } catch (error) {
    // A worker that starts after all is not kept.
    void created.then((late) => late.terminate(), () => undefined);
    throw asError(error, engineMessages.notStarted);
  } finally {
    clearTimeout(timer);
  }
  // A worker that dies leaves the wrapper's promises pending: its error ends the waiting call.
  let fail: (error: Error) => void = () => undefined;
  const died = new Promise<never>((_, reject) => {
    fail = reject;
  });
  died.catch(() => undefined);
  (worker as unknown as { worker?: Worker }).worker?.addEventListener('error', (event) => {
    event.preventDefault();
    fail(new Error(event.message || engineMessages.stopped));
  });
  const guard = <T>(work: Promise<T>) => Promise.race([work.catch((reason: unknown) => Promise.reject(asError(reason, engineMessages.stopped))), died]);
  return {
    setParameters: (params) => guard(worker.setParameters(params as never)),
    recognize: async (png) => {
      // The wrapper reads any byte array; its type names only Node's Buffer among them.
      const { data } = await guard(worker.recognize(png as unknown as Buffer, { rotateAuto: true }, { blocks: true, text: false }));
      return { blocks: (data.blocks as unknown as EngineBlock[] | null) ?? null, rotateRadians: data.rotateRadians ?? null };
    },
    terminate: () => void worker.terminate(),
  };
};

let factory: EngineFactory = tesseractFactory;
let current: { key: string; engine: Promise<OcrEngine> } | null = null;
let progressListener: ((share: number) => void) | null = null;

/** Chooses how engines are made (tests use a stand-in); a running engine is stopped. */
export function configureOcrEngine(next: EngineFactory = tesseractFactory): void {
  stopOcrEngine();
  factory = next;
}

/** Receives the share of the current page recognised, or nothing. */
export function onEngineProgress(listener: ((share: number) => void) | null): void {
  progressListener = listener;
}

/** The engine for these languages: the current one when its key matches, else a new one. */
export function obtainOcrEngine(languages: readonly string[]): Promise<OcrEngine> {
  const key = engineKey(languages);
  if (current?.key === key) return current.engine;
  stopOcrEngine();
  const engine = factory(languages, (share) => progressListener?.(share));
  const entry = { key, engine };
  current = entry;
  engine.catch(() => {
    if (current === entry) current = null;
  });
  return engine;
}

/** The key of the engine kept now, or null. */
export function currentEngineKey(): string | null {
  return current?.key ?? null;
}

/** Terminates the engine worker and forgets it. */
export function stopOcrEngine(): void {
  const entry = current;
  current = null;
  entry?.engine.then(
    (engine) => engine.terminate(),
    () => undefined,
  );
}
