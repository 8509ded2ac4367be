/**
 * The worker side of the job protocol, kept apart from the worker's global scope so that tests
 * drive it directly: `init` registers the engine loader and the font addresses, `run` calls the
 * job with its context and the arguments, `cancel` aborts that one job's signal, and the reply
 * carries the result's whole byte buffers in its transfer list.
 */
import type { FontKey, FromWorker, JobContext, JobContract, JobFunction, ToWorker } from '../engine/jobs/protocol';
import { abortError, jobMessages } from '../engine/jobs/protocol';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type Job = (context: JobContext, ...args: any[]) => unknown;
export type JobTable = Readonly<Record<string, Job>>;

/** A job function under its contract's name; the function must take the contract's arguments and give its result. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function fulfil<C extends JobContract<any, any>>(contract: C, run: JobFunction<C>): readonly [string, Job] {
  return [contract.name, run as Job];
}

/** The table of jobs by name; a name given twice is a mistake in the table. */
export function jobTable(entries: readonly (readonly [string, Job])[]): JobTable {
  const table: Record<string, Job> = {};
  for (const [name, run] of entries) {
    if (Object.prototype.hasOwnProperty.call(table, name)) throw new Error(`Job "${name}" is listed twice.`);
    table[name] = run;
  }
  return table;
}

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
  // One controller per running request; an entry lives from `run` until the reply is posted.
  const running = new Map<number, AbortController>();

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
    if (message.type === 'cancel') {
      running.get(message.id)?.abort();
      return;
    }
    if (message.type !== 'run') return;
    const { id } = message;
    const controller = new AbortController();
    const { signal } = controller;
    running.set(id, controller);
    try {
      const job = Object.prototype.hasOwnProperty.call(jobs, message.job) ? jobs[message.job] : undefined;
      if (typeof job !== 'function') throw new Error(jobMessages.unknownJob(String(message.job)));
      const context: JobContext = {
        progress: (done, total) => {
          if (signal.aborted) throw abortError();
          post({ type: 'progress', id, done, total }, []);
        },
        fonts: font,
        signal,
      };
      const args = Array.isArray(message.args) ? message.args : [];
      const result = await job(context, ...args);
      // The interface let go of a cancelled request: a result that came too late is not sent back.
      if (signal.aborted) throw abortError();
      const { value, transfer } = prepareResult(result);
      post({ type: 'done', id, result: value }, transfer);
    } catch (error) {
      if (isEngineFault(error)) onEngineFault?.();
      const e = error as { name?: unknown; message?: unknown } | null;
      const name = typeof e?.name === 'string' && e.name ? e.name : 'Error';
      const text = typeof e?.message === 'string' ? e.message : String(error);
      post({ type: 'error', id, error: { name, message: text } }, []);
    } finally {
      running.delete(id);
    }
  };
}
