/**
 * The job runner every processing dialog uses: one task at a time with its progress, cancellation
 * that stops the work at once, and the failure text to show. Cancellation is never an error.
 */
import { useSyncExternalStore } from 'react';
import { engineMessageKey, isEncryptedError } from '../../engine/core';
import { isAbortError } from '../../engine/jobs';
import { tDocument } from '../i18n';

export interface JobState {
  running: boolean;
  done: number;
  total: number;
  label?: string;
  error?: string;
}

export interface JobControl {
  signal: AbortSignal;
  /** Reports progress; the label, when given, replaces the one shown. Ignored once cancelled. */
  progress: (done: number, total: number, label?: string) => void;
}

const IDLE: JobState = { running: false, done: 0, total: 0 };

// Other engines that run user work (the OCR engine worker) register how to stop it.
const stoppers = new Set<() => void>();

/** Adds work that `cancel` also stops; returns the removal. */
export function registerJobStopper(stop: () => void): () => void {
  stoppers.add(stop);
  return () => stoppers.delete(stop);
}

/**
 * The text to show for a failed job: the protected-document message for encrypted input, the
 * engines' and the worker's fixed English texts in the interface language, any other message as it is.
 */
export function jobErrorText(error: unknown): string {
  if (isEncryptedError(error)) return tDocument('security.encryptedEdit');
  const message = error instanceof Error ? error.message : String(error ?? '');
  const known = engineMessageKey(message);
  if (known) return tDocument(known.key, known.values);
  return message || 'Error';
}

export class JobRunner {
  private state: JobState = IDLE;
  private controller: AbortController | null = null;
  private readonly listeners = new Set<() => void>();

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getState = (): JobState => this.state;

  private set(next: JobState): void {
    this.state = next;
    for (const listener of this.listeners) listener();
  }

  /**
   * Runs a task, aborting the one before. Resolves with the task's value, or with nothing when it
   * failed (the state then carries the message) or was cancelled (silently).
   */
  async run<T>(task: (control: JobControl) => Promise<T>): Promise<T | undefined> {
    this.controller?.abort();
    const controller = new AbortController();
    this.controller = controller;
    this.set({ running: true, done: 0, total: 0 });
    const progress = (done: number, total: number, label?: string) => {
      if (controller.signal.aborted || this.controller !== controller) return;
      this.set({ ...this.state, done, total, ...(label !== undefined ? { label } : {}) });
    };
    try {
      const value = await task({ signal: controller.signal, progress });
      if (this.controller === controller) {
        this.controller = null;
        this.set(IDLE);
      }
      return value;
    } catch (error) {
      if (this.controller === controller) {
        this.controller = null;
        const silent = controller.signal.aborted || isAbortError(error);
        this.set(silent ? IDLE : { ...IDLE, error: jobErrorText(error) });
      }
      return undefined;
    }
  }

  /**
   * Stops the running task and returns to idle. Its jobs are cancelled through its signal; work
   * other dialogs or the document session started goes on.
   */
  cancel(): void {
    this.controller?.abort();
    this.controller = null;
    for (const stop of stoppers) stop();
    this.set(IDLE);
  }

  /** Aborts the running task, if any, without touching other work (a dialog that closes). */
  abort(): void {
    if (!this.controller) return;
    this.controller.abort();
    this.controller = null;
    this.set(IDLE);
  }

  clearError(): void {
    if (this.state.error !== undefined) this.set({ ...this.state, error: undefined });
  }
}

/** The runner's state, re-rendering the component as it changes. */
export function useJobState(runner: JobRunner): JobState {
  return useSyncExternalStore(runner.subscribe, runner.getState, runner.getState);
}
