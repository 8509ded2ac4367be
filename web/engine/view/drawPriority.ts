/**
 * Foreground first: drawing the pages the reader is looking at goes ahead of everything else a
 * document view does in the background (text layers, links, pages mounted ahead of the viewport,
 * the sizes of pages not yet shown, thumbnails). Background jobs run one at a time, most urgent
 * first, and a job starts only once no foreground drawing has run for `quietMs`, so quick paging
 * never waits behind them.
 */

/** How long the foreground must have been quiet before a background job starts. */
export const QUIET_MS = 150;

/** Background urgency: lower runs first. */
export const URGENCY = {
  /** Text layer and links of a page already drawn. */
  shownPage: 0,
  /** Pages mounted ahead of the viewport, sizes of further pages. */
  ahead: 1,
  /** Thumbnails and previews. */
  thumbnail: 2,
} as const;

export function abortError(): Error {
  const e = new Error('Cancelled');
  e.name = 'AbortError';
  return e;
}

interface Job {
  urgency: number;
  seq: number;
  /** Starts the job; resolves when it has settled. */
  start: () => Promise<unknown>;
  cancel: (err: Error) => void;
}

export class DrawPriority {
  private active = 0;
  private lastForeground: number;
  private readonly queue: Job[] = [];
  private seq = 0;
  private pumping = false;
  private closed = false;
  private readonly idleWaiters = new Set<() => void>();

  constructor(
    private readonly quietMs = QUIET_MS,
    private readonly now: () => number = () => performance.now(),
  ) {
    // A fresh document gets its first page drawn before background work starts.
    this.lastForeground = now();
  }

  /** Runs a foreground job (a page in the viewport being drawn). */
  async foreground<T>(job: () => Promise<T>): Promise<T> {
    this.active++;
    this.lastForeground = this.now();
    try {
      return await job();
    } finally {
      this.active--;
      this.lastForeground = this.now();
      if (this.active === 0) for (const wake of [...this.idleWaiters]) wake();
    }
  }

  /** Resolves once no foreground drawing is running (at once when none is); rejects when the signal aborts. */
  whenIdle(signal?: AbortSignal): Promise<void> {
    if (signal?.aborted) return Promise.reject(abortError());
    if (this.active === 0) return Promise.resolve();
    return new Promise((resolve, reject) => {
      const wake = () => {
        this.idleWaiters.delete(wake);
        signal?.removeEventListener('abort', onAbort);
        resolve();
      };
      const onAbort = () => {
        this.idleWaiters.delete(wake);
        reject(abortError());
      };
      this.idleWaiters.add(wake);
      signal?.addEventListener('abort', onAbort, { once: true });
    });
  }

  /**
   * Runs a background job once the foreground is quiet, after the more urgent and the earlier jobs.
   * A job whose signal aborts before it starts is dropped (rejects with an AbortError). A job must
   * never wait for another background job: that one would only start after it.
   */
  background<T>(job: () => Promise<T>, { signal, urgency = URGENCY.ahead }: { signal?: AbortSignal; urgency?: number } = {}): Promise<T> {
    if (this.closed || signal?.aborted) return Promise.reject(abortError());
    return new Promise<T>((resolve, reject) => {
      const entry: Job = {
        urgency,
        seq: this.seq++,
        start: () => {
          signal?.removeEventListener('abort', onAbort);
          const run = Promise.resolve().then(job);
          run.then(resolve, reject);
          return run.catch(() => undefined);
        },
        cancel: (err) => {
          signal?.removeEventListener('abort', onAbort);
          reject(err);
        },
      };
      const onAbort = () => {
        const i = this.queue.indexOf(entry);
        if (i >= 0) {
          this.queue.splice(i, 1);
          entry.cancel(abortError());
        }
      };
      signal?.addEventListener('abort', onAbort, { once: true });
      this.queue.push(entry);
      void this.pump();
    });
  }

  /** Jobs still waiting are dropped; none start from now on. */
  close(): void {
    this.closed = true;
    for (const job of this.queue.splice(0)) job.cancel(abortError());
  }

  private async pump(): Promise<void> {
    if (this.pumping) return;
    this.pumping = true;
    try {
      while (this.queue.length > 0 && !this.closed) {
        await this.quiet();
        if (this.closed || this.queue.length === 0) break;
        let best = 0;
        for (let i = 1; i < this.queue.length; i++) {
          const a = this.queue[i];
          const b = this.queue[best];
          if (a.urgency < b.urgency || (a.urgency === b.urgency && a.seq < b.seq)) best = i;
        }
        const [job] = this.queue.splice(best, 1);
        // One job at a time: the next is picked once this one has settled.
        await job.start();
      }
    } finally {
      this.pumping = false;
    }
  }

  private async quiet(): Promise<void> {
    for (;;) {
      if (this.closed) return;
      const wait = this.active > 0 ? this.quietMs : this.lastForeground + this.quietMs - this.now();
      if (wait <= 0) return;
      await new Promise((resolve) => setTimeout(resolve, wait));
    }
  }
}
