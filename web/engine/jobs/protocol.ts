/**
 * Messages between the interface thread and the processing worker "pagora-jobs". Every message
 * is a plain record posted with structured cloning; both sides import these shapes from here.
 */

/** The six faces the worker draws text with, by key. */
export const FONT_KEYS = [
  'latin-400',
  'latin-700',
  'latin-400-italic',
  'latin-700-italic',
  'arabic-400',
  'arabic-700',
] as const;
export type FontKey = (typeof FONT_KEYS)[number];

/** First message after the worker is created; every URL is absolute. */
export interface InitMessage {
  type: 'init';
  wasmUrl: string;
  fontUrls: Record<FontKey, string>;
}

/** Starts one job; `args` are the job's positional arguments after its context. */
export interface RunMessage {
  type: 'run';
  id: number;
  job: string;
  args: unknown[];
}

/** Asks the job of request `id` to stop: its context's signal aborts. Unknown or finished ids are ignored. */
export interface CancelMessage {
  type: 'cancel';
  id: number;
}

export type ToWorker = InitMessage | RunMessage | CancelMessage;

export interface ProgressMessage {
  type: 'progress';
  id: number;
  done: number;
  total: number;
}

export interface DoneMessage {
  type: 'done';
  id: number;
  result: unknown;
}

export interface ErrorMessage {
  type: 'error';
  id: number;
  error: { name: string; message: string };
}

export type FromWorker = ProgressMessage | DoneMessage | ErrorMessage;

/** What every job receives before its own arguments. */
export interface JobContext {
  /**
   * Posts a `progress` message for this request. Once the request is cancelled it throws the
   * cancellation error instead, so a job that reports progress between pages stops there.
   */
  progress(done: number, total: number): void;
  /** The bytes of a font face, fetched once per worker. */
  fonts(key: FontKey): Promise<Uint8Array>;
  /**
   * Aborts when the interface cancels this request (and only this one). Long jobs check it between
   * pages; a job that ignores it for too long is stopped with the whole worker.
   */
  signal: AbortSignal;
}

/**
 * A job as both sides know it: its name in `run` messages and, as types only, its arguments
 * after the context and its result. The interface runs a job through its contract, so the
 * argument and result types come from the one place the worker's job is checked against.
 */
export interface JobContract<Args extends unknown[] = unknown[], Result = unknown> {
  readonly name: string;
  /** Never set: carries the argument and result types. */
  readonly types?: (...args: Args) => Result;
}

export function jobContract<Args extends unknown[], Result>(name: string): JobContract<Args, Result> {
  return { name };
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type JobArgs<C extends JobContract<any, any>> = C extends JobContract<infer A, unknown> ? A : never;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type JobResult<C extends JobContract<any, any>> = C extends JobContract<any, infer R> ? R : never;
/** The worker-side function that fulfils a contract. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type JobFunction<C extends JobContract<any, any>> = (context: JobContext, ...args: JobArgs<C>) => JobResult<C> | Promise<JobResult<C>>;

export const jobMessages = {
  cancelled: 'Cancelled',
  stopped: 'The background task stopped unexpectedly.',
  unknownJob: (name: string) => `Unknown job "${name}".`,
  unknownFont: (key: string) => `Unknown font "${key}".`,
} as const;

/** The error every cancelled request rejects with. */
export function abortError(): Error {
  const error = new Error(jobMessages.cancelled);
  error.name = 'AbortError';
  return error;
}

/** True for cancellation, which callers never report. */
export function isAbortError(error: unknown): boolean {
  return (error as { name?: unknown } | null | undefined)?.name === 'AbortError';
}

/** Name of the error of requests that were pending when the worker died. */
export const WORKER_STOPPED = 'WorkerStoppedError';

/** An error rebuilt from its name and message, as it crosses the worker boundary. */
export function namedError(name: string, message: string): Error {
  const error = new Error(message);
  error.name = name;
  return error;
}
