/**
 * The worker side of the job protocol, kept apart from the worker's global scope so that tests
 * drive it directly: `init` registers the engine loader and the font addresses, `run` calls the
 * job with its context and the arguments, and the reply carries the result's whole byte buffers
 * in its transfer list.
 */
import type { FontKey, FromWorker, JobContext, ToWorker } from '../engine/jobs/protocol';
import { jobMessages } from '../engine/jobs/protocol';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type Job = (context: JobContext, ...args: any[]) => unknown;
export type JobTable = Readonly<Record<string, Job>>;

export interface DispatchOptions {
  jobs: JobTable;
  post: (message: FromWorker, transfer: Transferable[]) => void;
  /** Registers the engine loader for the WebAssembly file at `url`. */
  configureEngine: (url: string) => void;
  /** Reads a font file; defaults to `fetch`. */
  fetchFont?: (url: string) => Promise<Uint8Array>;
  /** Told when a job failed inside the engine itself (the engine module cannot be trusted after it). */
  onEngineFault?: () => void;
}

async function fetchBytes(url: string): Promise<Uint8Array> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`Could not load ${url} (${response.status})`);
  return new Uint8Array(await response.arrayBuffer());
}

/** How deep the result is searched for byte arrays to hand over without copying. */
const TRANSFER_DEPTH = 6;

/**
 * Collects the buffers of the result's byte arrays (in records and arrays, up to six levels).
 * A view that covers its whole buffer is transferred; a view into a larger buffer is replaced by
 * a tight copy, which is then transferred, so the larger buffer is never sent along.
 */
export function prepareResult(result: unknown): { value: unknown; transfer: Transferable[] } {
  const buffers = new Set<ArrayBuffer>();
  const take = (view: ArrayBufferView): ArrayBufferView => {
    const buffer = view.buffer;
    if (!(buffer instanceof ArrayBuffer)) return view;
    if (view.byteOffset === 0 && view.byteLength === buffer.byteLength) {
      buffers.add(buffer);
      return view;
    }
    const copy = (view as Uint8Array).slice();
    buffers.add(copy.buffer as ArrayBuffer);
    return copy;
  };
  const walk = (value: unknown, depth: number): unknown => {
    if (ArrayBuffer.isView(value)) return value instanceof DataView ? value : take(value);
    if (depth >= TRANSFER_DEPTH || value === null || typeof value !== 'object') return value;
    if (Array.isArray(value)) {
      for (let i = 0; i < value.length; i++) value[i] = walk(value[i], depth + 1);
      return value;
    }
    if (Object.getPrototypeOf(value) === Object.prototype) {
      const record = value as Record<string, unknown>;
      for (const key of Object.keys(record)) record[key] = walk(record[key], depth + 1);
    }
    return value;
  };
  const value = walk(result, 0);
  return { value, transfer: [...buffers] };
}

function isEngineFault(error: unknown): boolean {
  // A WebAssembly trap or an engine abort leaves the module in an unknown state.
  const name = (error as { name?: unknown } | null)?.name;
  return name === 'RuntimeError' || (error instanceof Error && /^Aborted\(/.test(error.message));
}

/** Returns the handler for messages from the interface thread. */
export function createDispatcher(options: DispatchOptions): (message: ToWorker) => Promise<void> {
  const { jobs, post, configureEngine, onEngineFault } = options;
  const fetchFont = options.fetchFont ?? fetchBytes;
  let fontUrls: Partial<Record<FontKey, string>> = {};
  const fonts = new Map<string, Promise<Uint8Array>>();
  // Jobs accept a signal, but cancellation works by stopping the worker: this one never fires.
  const signal = new AbortController().signal;

  const font = (key: FontKey): Promise<Uint8Array> => {
    let bytes = fonts.get(key);
    if (!bytes) {
      const url = fontUrls[key];
      if (!url) return Promise.reject(new Error(jobMessages.unknownFont(key)));
      bytes = fetchFont(url);
      fonts.set(key, bytes);
      // A failed fetch is forgotten so that the next call tries again.
      const attempt = bytes;
      attempt.catch(() => {
        if (fonts.get(key) === attempt) fonts.delete(key);
      });
    }
    // A copy each time: a job may hand the bytes back as its result, which moves them away.
    return bytes.then((data) => data.slice());
  };

  return async (message) => {
    if (!message || typeof message !== 'object') return;
    if (message.type === 'init') {
      fontUrls = { ...message.fontUrls };
      fonts.clear();
      configureEngine(message.wasmUrl);
      return;
    }
    if (message.type !== 'run') return;
    const { id } = message;
    try {
      const job = Object.prototype.hasOwnProperty.call(jobs, message.job) ? jobs[message.job] : undefined;
      if (typeof job !== 'function') throw new Error(jobMessages.unknownJob(String(message.job)));
      const context: JobContext = {
        progress: (done, total) => post({ type: 'progress', id, done, total }, []),
        fonts: font,
        signal,
      };
      const args = Array.isArray(message.args) ? message.args : [];
      const { value, transfer } = prepareResult(await job(context, ...args));
      post({ type: 'done', id, result: value }, transfer);
    } catch (error) {
      if (isEngineFault(error)) onEngineFault?.();
      const e = error as { name?: unknown; message?: unknown } | null;
      const name = typeof e?.name === 'string' && e.name ? e.name : 'Error';
      const text = typeof e?.message === 'string' ? e.message : String(error);
      post({ type: 'error', id, error: { name, message: text } }, []);
    }
  };
}
