/**
 * The interface side of the processing worker: one worker for the whole page, created on the first
 * job and reused; request ids counted up for the life of the page and never reused; cancellation
 * and crashes stop the worker and fail every pending request, and the next job starts a new one.
 */
import {
  abortError,
  isAbortError,
  jobMessages,
  namedError,
  type FromWorker,
  type InitMessage,
  type ToWorker,
  WORKER_STOPPED,
} from './protocol';

/** A started worker as the client sees it. */
export interface WorkerPort {
  post(message: ToWorker): void;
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
}

let host: WorkerHost | null = null;
let worker: WorkerPort | null = null;
let nextId = 1;
const pending = new Map<number, Pending>();

/** Chooses how workers are made. A running worker is stopped (its requests are cancelled). */
export function configureJobWorker(next: WorkerHost | null): void {
  cancelJobs();
  host = next;
}

function failAll(error: () => Error): void {
  const entries = [...pending.values()];
  pending.clear();
  for (const entry of entries) entry.reject(error());
}

function stopWorker(): boolean {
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
      break;
    case 'error':
      pending.delete(message.id);
      entry.reject(namedError(message.error?.name || 'Error', message.error?.message ?? ''));
      break;
  }
}

/**
 * Runs a job of the processing worker. Arguments are copied (the caller keeps its bytes); the
 * result arrives as transferred buffers. Aborting the signal stops the worker, which cancels
 * every job in flight, not only this one.
 */
export function runJob<R = unknown>(job: string, args: unknown[], options: RunOptions = {}): Promise<R> {
  const { signal, onProgress } = options;
  if (signal?.aborted) return Promise.reject(abortError());
  return new Promise<R>((resolve, reject) => {
    const id = nextId++;
    const onAbort = () => {
      if (pending.has(id)) cancelJobs();
    };
    const settle = () => signal?.removeEventListener('abort', onAbort);
    pending.set(id, {
      resolve: (value) => {
        settle();
        resolve(value as R);
      },
      reject: (error) => {
        settle();
        reject(error);
      },
      onProgress,
    });
    signal?.addEventListener('abort', onAbort, { once: true });
    try {
      obtainWorker().post({ type: 'run', id, job, args });
    } catch (error) {
      // Arguments that cannot be copied (or no way to start a worker) fail this request only.
      const entry = pending.get(id);
      pending.delete(id);
      entry?.reject(error instanceof Error ? error : new Error(String(error)));
    }
  });
}

/** Stops the worker at once and rejects every pending request with the cancellation error. */
export function cancelJobs(): void {
  if (!stopWorker()) return;
  failAll(abortError);
}

/** How often work that nobody cancelled is started again after the worker was stopped under it. */
const RESTARTS = 3;

/**
 * `runJob` for work the user did not ask to stop (a page reorder, writing a ZIP): cancelling
 * another request stops the shared worker and with it this job, which then simply runs again.
 * Only its own signal cancels it for good.
 */
export async function runJobToEnd<R = unknown>(job: string, args: unknown[], options: RunOptions = {}): Promise<R> {
  for (let attempt = 0; ; attempt++) {
    try {
      return await runJob<R>(job, args, options);
    } catch (error) {
      if (!isAbortError(error) || options.signal?.aborted || attempt >= RESTARTS) throw error;
    }
  }
}

/** Number of requests waiting for a reply (diagnostics and tests). */
export function pendingJobCount(): number {
  return pending.size;
}

export { abortError, isAbortError, WORKER_STOPPED };
