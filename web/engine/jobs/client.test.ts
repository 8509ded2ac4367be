import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { abortError, jobContract, type JobContext } from './protocol';
import {
  CANCEL_GRACE_MS,
  cancelJobs,
  configureJobWorker,
  pendingJobCount,
  runJob,
  setCancelGraceTime,
  setWorkerIdleTime,
  WORKER_IDLE_MS,
  type RunOptions,
} from './client';
import { testWorkerHost, type TestHost } from './testWorker';

/** The test jobs by name: their contracts are made here. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const run = <R = any>(name: string, args: unknown[], options?: RunOptions) => runJob(jobContract<unknown[], R>(name), args, options);

const settle = (p: Promise<unknown>) =>
  p.then(
    (value) => ({ ok: true as const, value }),
    (e: Error) => ({ ok: false as const, name: e.name, message: e.message }),
  );

/** Arguments are copied before the request is posted: one turn later the worker has it. */
const posted = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A job that waits until released, so tests can act while it is in flight. */
function gate() {
  let open!: () => void;
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { open, opened };
}

let host: TestHost;
let held = gate();
const kept: { whole?: Uint8Array; big?: Uint8Array; pagesDone?: number } = {};

const jobs = {
  echo: (_c: JobContext, ...args: unknown[]) => args,
  steps: async (c: JobContext, n: number) => {
    for (let i = 1; i <= n; i++) c.progress(i, n);
    return 'finished';
  },
  fail: () => {
    const e = new Error('No pages to work on.');
    e.name = 'InvalidPdfError';
    throw e;
  },
  failPlain: () => {
    throw 'text only';
  },
  wait: async () => {
    await held.opened;
    return 'released';
  },
  bytes: () => {
    kept.whole = new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]);
    kept.big = new Uint8Array(16).map((_, i) => i);
    return { whole: kept.whole, nested: [{ part: kept.big.subarray(2, 6) }] };
  },
  font: (c: JobContext, key: 'latin-400') => c.fonts(key),
  /** Reports a page every few milliseconds, as long jobs do between pages. */
  pages: async (c: JobContext, n: number) => {
    for (let i = 1; i <= n; i++) {
      await new Promise((resolve) => setTimeout(resolve, 2));
      c.progress(i, n);
      kept.pagesDone = i;
    }
    return n;
  },
  /** Stops as soon as its request is cancelled. */
  listens: (c: JobContext) => new Promise((_, reject) => c.signal.addEventListener('abort', () => reject(abortError()))),
  /** Never looks at its signal and never ends. */
  stubborn: () => new Promise(() => undefined),
};

beforeEach(() => {
  held = gate();
  host = testWorkerHost(jobs);
  configureJobWorker(host);
});

afterEach(() => {
  configureJobWorker(null);
  setCancelGraceTime(CANCEL_GRACE_MS);
});

describe('requests and replies', () => {
  test('the first job creates the worker with init first; later jobs reuse it', async () => {
    expect(await run('echo', [1, 'two'])).toEqual([1, 'two']);
    expect(await run('echo', [])).toEqual([]);
    expect(host.workers).toHaveLength(1);
    const types = host.workers[0].received.map((m) => m.type);
    expect(types).toEqual(['init', 'run', 'run']);
  });

  test('progress arrives in order before the result', async () => {
    const seen: string[] = [];
    const result = await run('steps', [3], { onProgress: (done, total) => seen.push(`${done}/${total}`) });
    expect(seen).toEqual(['1/3', '2/3', '3/3']);
    expect(result).toBe('finished');
  });

  test('errors keep their name and message; an unknown job is an error reply, not a hang', async () => {
    expect(await settle(run('fail', []))).toEqual({ ok: false, name: 'InvalidPdfError', message: 'No pages to work on.' });
    expect(await settle(run('failPlain', []))).toEqual({ ok: false, name: 'Error', message: 'text only' });
    expect(await settle(run('nothing', []))).toEqual({ ok: false, name: 'Error', message: 'Unknown job "nothing".' });
    expect(await settle(run('toString', []))).toMatchObject({ ok: false, message: 'Unknown job "toString".' });
    expect(pendingJobCount()).toBe(0);
  });

  test('arguments are copied: the caller keeps its bytes, large ones too, and one array given twice stays one', async () => {
    const bytes = new Uint8Array([9, 8, 7]);
    const large = new Uint8Array(5 * 1024 * 1024).map((_, i) => i & 0xff);
    const floats = new Float32Array([0.5, 2]);
    const [small, record, again, f] = (await run<unknown[]>('echo', [bytes, { nested: [large] }, large, floats])) as [
      Uint8Array,
      { nested: Uint8Array[] },
      Uint8Array,
      Float32Array,
    ];
    expect(Array.from(small)).toEqual([9, 8, 7]);
    expect(Buffer.from(record.nested[0]).equals(Buffer.from(large))).toBe(true);
    expect(record.nested[0]).toBe(again);
    expect(Array.from(f)).toEqual([0.5, 2]);
    expect(bytes.byteLength).toBe(3);
    expect(large.byteLength).toBe(5 * 1024 * 1024);
  });

  test('a job cancelled while its arguments are still being copied is never posted', async () => {
    const controller = new AbortController();
    const p = settle(run('echo', [new Uint8Array(8 * 1024 * 1024)], { signal: controller.signal }));
    controller.abort();
    expect(await p).toEqual({ ok: false, name: 'AbortError', message: 'Cancelled' });
    await posted();
    expect(host.posted().filter((m) => m.type === 'run')).toEqual([]);
  });

  test('whole byte arrays leave the worker by transfer; a view into a larger buffer arrives as a copy', async () => {
    const result = await run<{ whole: Uint8Array; nested: { part: Uint8Array }[] }>('bytes', []);
    expect(Array.from(result.whole)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    expect(Array.from(result.nested[0].part)).toEqual([2, 3, 4, 5]);
    expect(result.nested[0].part.buffer.byteLength).toBe(4);
    // The worker's own arrays: the whole one was moved, the larger buffer stayed where it was.
    expect(kept.whole!.byteLength).toBe(0);
    expect(kept.big!.byteLength).toBe(16);
  });

  test('request ids count up and are never reused, also after the worker was replaced', async () => {
    await run('echo', []);
    const p = run('wait', []);
    await posted();
    cancelJobs();
    await settle(p);
    const q = run('wait', []);
    await posted();
    host.workers[1].crash();
    await settle(q);
    await run('echo', []);
    const ids = host.posted().flatMap((m) => (m.type === 'run' ? [m.id] : []));
    expect(ids).toEqual([1, 2, 3, 4].map((n) => ids[0] + n - 1));
  });
});

describe('cancellation', () => {
  test('an already aborted signal rejects at once and posts nothing', async () => {
    const controller = new AbortController();
    controller.abort();
    expect(await settle(run('echo', [], { signal: controller.signal }))).toEqual({ ok: false, name: 'AbortError', message: 'Cancelled' });
    expect(host.workers).toHaveLength(0);
  });

  test('cancelling one of two running jobs stops that job only: the other finishes in the same worker', async () => {
    setCancelGraceTime(30);
    const controller = new AbortController();
    const seen: number[] = [];
    const a = settle(run('pages', [1000], { signal: controller.signal, onProgress: (done) => seen.push(done) }));
    const b = settle(run('wait', []));
    while (seen.length < 2) await posted();
    controller.abort();
    expect(await a).toEqual({ ok: false, name: 'AbortError', message: 'Cancelled' });
    const cancelled = host.workers[0].received.find((m) => m.type === 'run' && m.job === 'pages') as { id: number };
    expect(host.workers[0].received.at(-1)).toEqual({ type: 'cancel', id: cancelled.id });
    // The job stops at its next page, well before the grace time, and the worker stays.
    await new Promise((resolve) => setTimeout(resolve, 90));
    const stoppedAt = kept.pagesDone!;
    expect(stoppedAt).toBeLessThan(20);
    held.open();
    expect(await b).toEqual({ ok: true, value: 'released' });
    expect(kept.pagesDone).toBe(stoppedAt);
    expect(host.workers).toHaveLength(1);
    expect(host.workers[0].terminated).toBe(false);
    expect(pendingJobCount()).toBe(0);
  });

  test('a job that ignores its cancel is stopped with its worker after the grace time; the others run again in a new one', async () => {
    setCancelGraceTime(30);
    const controller = new AbortController();
    const stuck = settle(run('stubborn', [], { signal: controller.signal }));
    const other = settle(run('wait', []));
    const quick = settle(run('listens', [], { signal: controller.signal }));
    await posted();
    controller.abort();
    expect(await stuck).toMatchObject({ ok: false, name: 'AbortError' });
    expect(await quick).toMatchObject({ ok: false, name: 'AbortError' });
    await new Promise((resolve) => setTimeout(resolve, 90));
    expect(host.workers[0].terminated).toBe(true);
    const [first, second] = host.workers;
    const waitId = (first.received.find((m) => m.type === 'run' && m.job === 'wait') as { id: number }).id;
    // The innocent request is sent again under its own id, after init; the cancelled ones are not.
    expect(second.received.map((m) => (m.type === 'run' ? `${m.job}#${m.id}` : m.type))).toEqual(['init', `wait#${waitId}`]);
    held.open();
    expect(await other).toEqual({ ok: true, value: 'released' });
    expect(host.workers).toHaveLength(2);
  });

  test('aborting after the job finished changes nothing and posts no cancel', async () => {
    const controller = new AbortController();
    expect(await run('echo', [1], { signal: controller.signal })).toEqual([1]);
    controller.abort();
    expect(host.workers[0].terminated).toBe(false);
    expect(host.posted().some((m) => m.type === 'cancel')).toBe(false);
  });

  test('a late reply for a request that is no longer pending is ignored', async () => {
    const p = settle(run('wait', []));
    await posted();
    const first = host.workers[0];
    cancelJobs();
    expect(await p).toMatchObject({ name: 'AbortError' });
    // The stopped worker's job finishes anyway: its reply must not settle anything else.
    first.terminated = false;
    held.open();
    const next = await settle(run('echo', ['fresh']));
    await new Promise((r) => setTimeout(r, 5));
    expect(next).toEqual({ ok: true, value: ['fresh'] });
    expect(pendingJobCount()).toBe(0);
  });

});

describe('choosing the worker', () => {
  test('a host chosen while requests run takes them over; choosing none cancels them', async () => {
    const running = settle(run('wait', []));
    await posted();
    const next = testWorkerHost(jobs);
    configureJobWorker(next);
    expect(host.workers[0].terminated).toBe(true);
    held.open();
    expect(await running).toEqual({ ok: true, value: 'released' });
    expect(next.workers).toHaveLength(1);
    held = gate();
    const dropped = settle(run('wait', []));
    await posted();
    configureJobWorker(null);
    expect(await dropped).toMatchObject({ ok: false, name: 'AbortError' });
  });
});

describe('idle worker', () => {
  const IDLE = 40;
  const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
  afterEach(() => setWorkerIdleTime(WORKER_IDLE_MS));

  test('is stopped after the idle time without a job, never while one runs; the next job starts a new one', async () => {
    setWorkerIdleTime(IDLE);
    const running = run('wait', []);
    await wait(IDLE * 3);
    expect(host.workers[0].terminated).toBe(false);
    held.open();
    expect(await running).toBe('released');
    await wait(IDLE * 3);
    expect(host.workers[0].terminated).toBe(true);
    expect(await run('echo', ['again'])).toEqual(['again']);
    expect(host.workers).toHaveLength(2);
    expect(host.workers[1].received[0].type).toBe('init');
  });
});

describe('crashes', () => {
  test.each([
    ['', 'The background task stopped unexpectedly.'],
    ['Uncaught RangeError: Array buffer allocation failed', 'Uncaught RangeError: Array buffer allocation failed'],
  ])('a worker that dies (%j) fails every pending job with its message, and is replaced', async (reported, expected) => {
    const a = settle(run('wait', []));
    const b = settle(run('wait', []));
    await posted();
    host.workers[0].crash(reported);
    expect(await a).toEqual({ ok: false, name: 'WorkerStoppedError', message: expected });
    expect(await b).toEqual({ ok: false, name: 'WorkerStoppedError', message: expected });
    expect(host.workers[0].terminated).toBe(true);
    expect(await run('echo', ['after'])).toEqual(['after']);
    expect(host.workers).toHaveLength(2);
  });
});

describe('fonts', () => {
  test('each face is fetched once per worker; a failed fetch is tried again', async () => {
    const fetched: string[] = [];
    let failNext = true;
    host = testWorkerHost(jobs, async (url) => {
      fetched.push(url);
      if (failNext) {
        failNext = false;
        throw new Error('offline');
      }
      return new Uint8Array([1, 2]);
    });
    configureJobWorker(host);
    expect(await settle(run('font', ['latin-400']))).toMatchObject({ ok: false, message: 'offline' });
    expect(Array.from(await run<Uint8Array>('font', ['latin-400']))).toEqual([1, 2]);
    await run('font', ['latin-400']);
    expect(fetched).toEqual(['test:latin-400', 'test:latin-400']);
    expect(await settle(run('font', ['hebrew-400']))).toMatchObject({ ok: false, message: 'Unknown font "hebrew-400".' });
  });
});
