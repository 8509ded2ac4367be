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

export type ToWorker = InitMessage | RunMessage;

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
  /** Posts a `progress` message for this request. */
  progress(done: number, total: number): void;
  /** The bytes of a font face, fetched once per worker. */
  fonts(key: FontKey): Promise<Uint8Array>;
  /** Never raised inside the worker: a cancelled job stops because the worker is stopped. */
  signal: AbortSignal;
}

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
