/**
 * The interface side of the processing worker: one worker for the whole page, created on the first
 * job and reused; request ids counted up for the life of the page and never reused. Cancelling a
 * request rejects it at once and asks the worker to stop that job only; a job that ignores the
 * cancel for `CANCEL_GRACE_MS` is stopped with its worker, and the other requests that were running
 * there are sent again to a new one. A crash fails every pending request. A worker left without a
 * job for `WORKER_IDLE_MS` is stopped too, giving back its engine and its memory; the next job
 * starts a new one.
 */
import {
  abortError,
  isAbortError,
  jobMessages,
  namedError,
  type FromWorker,
  type InitMessage,
  type JobArgs,
  type JobContract,
  type JobResult,
  type ToWorker,
  WORKER_STOPPED,
} from './protocol';

/** A started worker as the client sees it. */
export interface WorkerPort {
  /** Posts a message; the buffers in `transfer` move to the worker. */
  post(message: ToWorker, transfer?: Transferable[]): void;
  terminate(): void;
}

/** How the worker is made: the real module worker in the application, a stand-in in tests. */
export interface WorkerHost {
  /** Starts a worker; `onCrash` receives the worker's own message for an uncaught error, or "". */
  create(onMessage: (message: FromWorker) => void, onCrash: (message: string) => void): WorkerPort;
  /** The `init` message with absolute URLs. */
  init(): InitMessage;
}

export interface RunOptions {
  signal?: AbortSignal;
  onProgress?: (done: number, total: number) => void;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
  onProgress?: (done: number, total: number) => void;
  job: string;
  /** The caller's arguments, kept to send the request again to a new worker. */
  args: unknown[];
  /** The worker the request was posted to; null while its arguments are being copied. */
  port: WorkerPort | null;
}

/** How long the worker is kept without a job before it is stopped. */
export const WORKER_IDLE_MS = 30_000;
let idleMs = WORKER_IDLE_MS;

/** Changes the idle time (tests wait milliseconds rather than a minute). */
export function setWorkerIdleTime(ms: number): void {
  idleMs = ms;
}

/**
 * How long a cancelled job may go on before its worker is stopped under it. Jobs look at their
 * signal between pages, and one page of the heaviest work (a 600 dpi rendering, a large picture
 * re-encoded) takes about a second.
 */
export const CANCEL_GRACE_MS = 3_000;
let graceMs = CANCEL_GRACE_MS;

/** Changes the grace time of cancelled jobs (tests wait milliseconds). */
export function setCancelGraceTime(ms: number): void {
  graceMs = ms;
}

let host: WorkerHost | null = null;
let worker: WorkerPort | null = null;
let nextId = 1;
const pending = new Map<number, Pending>();
/** Cancelled requests whose job has not yet replied, each with the timer of its fallback stop. */
const cancelling = new Map<number, ReturnType<typeof setTimeout>>();
let idleTimer: ReturnType<typeof setTimeout> | null = null;

/** Starts the idle wait once nothing is pending; a new job arriving in the meantime keeps the worker. */
function whenIdleStop(): void {
  if (idleTimer !== null) clearTimeout(idleTimer);
  idleTimer = null;
  if (!worker || pending.size > 0) return;
  idleTimer = setTimeout(() => {
    idleTimer = null;
    if (pending.size === 0) stopWorker();
  }, idleMs);
}

/**
 * Chooses how workers are made. A running worker is stopped; its requests run again in a worker of
 * the new kind (the test build watches the worker from a hook installed after the application has
 * started its first jobs). Without a way to make workers, they are cancelled.
 */
export function configureJobWorker(next: WorkerHost | null): void {
  if (!next) {
    cancelJobs();
    host = null;
    return;
  }
  const previous = worker;
  host = next;
  if (previous) replaceWorker(previous);
}

function failAll(error: () => Error): void {
  const entries = [...pending.values()];
  pending.clear();
  for (const entry of entries) entry.reject(error());
}

function stopWorker(): boolean {
  for (const timer of cancelling.values()) clearTimeout(timer);
  cancelling.clear();
  const current = worker;
  if (!current) return false;
  worker = null;
  current.terminate();
  return true;
}

function obtainWorker(): WorkerPort {
  if (worker) return worker;
  if (!host) throw new Error(jobMessages.stopped);
  let port: WorkerPort | null = null;
  // Replies and crash reports of a worker that was already replaced are ignored.
  const onMessage = (message: FromWorker) => {
    if (port !== null && port === worker) receive(message);
  };
  const onCrash = (message: string) => {
    if (port === null || port !== worker) return;
    stopWorker();
    failAll(() => namedError(WORKER_STOPPED, message || jobMessages.stopped));
  };
  port = host.create(onMessage, onCrash);
  worker = port;
  port.post(host.init());
  return port;
}

function receive(message: FromWorker): void {
  if (message?.type !== 'progress' && cancelling.has(message?.id)) {
    // The cancelled job let go in time: its worker stays.
    clearTimeout(cancelling.get(message.id));
    cancelling.delete(message.id);
  }
  const entry = pending.get(message?.id);
  // A late reply for a request that was cancelled or already settled.
  if (!entry) return;
  switch (message.type) {
    case 'progress':
      entry.onProgress?.(message.done, message.total);
      break;
    case 'done':
      pending.delete(message.id);
      entry.resolve(message.result);
      whenIdleStop();
      break;
    case 'error':
      pending.delete(message.id);
      entry.reject(namedError(message.error?.name || 'Error', message.error?.message ?? ''));
      whenIdleStop();
      break;
  }
}

/** Byte arrays up to this size are copied at once; larger ones a slice at a time. */
const COPY_SLICE = 1 << 21;
/** How deep the arguments are searched for byte arrays. */
const ARGS_DEPTH = 6;

const yieldChannel = typeof MessageChannel !== 'undefined' ? new MessageChannel() : null;
const yieldWaiters: (() => void)[] = [];
if (yieldChannel) yieldChannel.port1.onmessage = () => yieldWaiters.shift()?.();

/** Lets the event loop run other tasks (a message turn: no timer clamping). */
function nextTurn(): Promise<void> {
  if (!yieldChannel) return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    yieldWaiters.push(resolve);
    yieldChannel.port2.postMessage(0);
  });
}

async function copyBytes(view: ArrayBufferView): Promise<Uint8Array> {
  const source = new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
  if (source.length <= COPY_SLICE) return source.slice();
  const copy = new Uint8Array(source.length);
  for (let offset = 0; offset < source.length; offset += COPY_SLICE) {
    copy.set(source.subarray(offset, offset + COPY_SLICE), offset);
    await nextTurn();
  }
  return copy;
}

/**
 * The arguments with every byte array (in arrays and plain records, six levels deep) replaced by
 * a copy of its own, made a slice per turn of the event loop: the copies are then moved to the
 * worker, so a large document never stops the interface thread for one long copy, and the caller
 * keeps its arrays. An array given twice is copied once, as posting would have kept it one object.
 */
async function detachedArgs(args: unknown[]): Promise<{ args: unknown[]; transfer: Transferable[] }> {
  const copies = new Map<ArrayBufferView, Promise<Uint8Array>>();
  const pending: Promise<unknown>[] = [];
  const walk = (value: unknown, depth: number, put: (v: unknown) => void): void => {
    if (ArrayBuffer.isView(value) && !(value instanceof DataView)) {
      let copy = copies.get(value);
      if (!copy) {
        // Other kinds of typed arrays keep their kind: the copy is of their bytes.
        const bytes = copyBytes(value);
        copy = bytes;
        copies.set(value, bytes);
      }
      const Kind = value.constructor as new (buffer: ArrayBuffer, offset: number, length: number) => ArrayBufferView;
      const perItem = (value as unknown as { BYTES_PER_ELEMENT?: number }).BYTES_PER_ELEMENT ?? 1;
      pending.push(copy.then((bytes) => put(perItem === 1 && Kind === Uint8Array ? bytes : new Kind(bytes.buffer as ArrayBuffer, 0, bytes.length / perItem))));
      put(value);
      return;
    }
    if (depth >= ARGS_DEPTH || value === null || typeof value !== 'object') {
      put(value);
      return;
    }
    if (Array.isArray(value)) {
      const out: unknown[] = new Array(value.length);
      put(out);
      value.forEach((item, i) => walk(item, depth + 1, (v) => (out[i] = v)));
      return;
    }
    if (Object.getPrototypeOf(value) === Object.prototype) {
      const out: Record<string, unknown> = {};
      put(out);
      for (const [key, item] of Object.entries(value)) walk(item, depth + 1, (v) => (out[key] = v));
      return;
    }
    put(value);
  };
  let result: unknown[] = [];
  walk(args, 0, (v) => (result = v as unknown[]));
  await Promise.all(pending);
  const transfer = await Promise.all([...copies.values()]).then((list) => list.map((b) => b.buffer as ArrayBuffer));
  return { args: result, transfer };
}

/** Copies the request's arguments and posts it to the current worker (started if needed). */
function send(id: number): void {
  const entry = pending.get(id);
  if (!entry) return;
  entry.port = null;
  const fail = (error: unknown) => {
    // Arguments that cannot be copied (or no way to start a worker) fail this request only.
    if (pending.get(id) !== entry) return;
    pending.delete(id);
    entry.reject(error instanceof Error ? error : new Error(String(error)));
    whenIdleStop();
  };
  detachedArgs(entry.args).then((prepared) => {
    // Cancelled (or the worker died) while the arguments were being copied: nothing to send.
    if (pending.get(id) !== entry) return;
    try {
      const port = obtainWorker();
      port.post({ type: 'run', id, job: entry.job, args: prepared.args }, prepared.transfer);
      entry.port = port;
    } catch (error) {
      fail(error);
    }
  }, fail);
}

/**
 * Stops a worker and sends the requests still running there again, under their own ids, to a new
 * one: after a cancelled job went on past the grace time, the others did nothing wrong.
 */
function replaceWorker(old: WorkerPort): void {
  if (worker !== old) return;
  stopWorker();
  for (const [id, entry] of pending) if (entry.port === old) send(id);
}

/** Cancels one request: it fails at once, and its job is asked to stop. */
function cancelRequest(id: number): void {
  const entry = pending.get(id);
  if (!entry) return;
  pending.delete(id);
  entry.reject(abortError());
  const port = entry.port;
  if (port !== null && port === worker) {
    port.post({ type: 'cancel', id });
    cancelling.set(
      id,
      setTimeout(() => {
        cancelling.delete(id);
        replaceWorker(port);
      }, graceMs),
    );
  }
  whenIdleStop();
}

/**
 * Runs a job of the processing worker through its contract, which gives the argument and result
 * types. Arguments are copied (the caller keeps its bytes); the result arrives as transferred
 * buffers. Aborting the signal cancels this request only.
 */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function runJob<C extends JobContract<any, any>>(contract: C, args: JobArgs<C>, options: RunOptions = {}): Promise<JobResult<C>> {
  const { signal, onProgress } = options;
  if (signal?.aborted) return Promise.reject(abortError());
  return new Promise<JobResult<C>>((resolve, reject) => {
    const id = nextId++;
    const onAbort = () => cancelRequest(id);
    const settle = () => signal?.removeEventListener('abort', onAbort);
    pending.set(id, {
      resolve: (value) => {
        settle();
        resolve(value as JobResult<C>);
      },
      reject: (error) => {
        settle();
        reject(error);
      },
      onProgress,
      job: contract.name,
      args,
      port: null,
    });
    signal?.addEventListener('abort', onAbort, { once: true });
    send(id);
  });
}

/** Stops the worker at once and rejects every pending request with the cancellation error. */
export function cancelJobs(): void {
  stopWorker();
  // Requests still copying their arguments have no worker yet; they are cancelled all the same.
  failAll(abortError);
}

/** Number of requests waiting for a reply (diagnostics and tests). */
export function pendingJobCount(): number {
  return pending.size;
}

export { abortError, isAbortError, WORKER_STOPPED };
export { jobContract, type JobContract } from './protocol';
