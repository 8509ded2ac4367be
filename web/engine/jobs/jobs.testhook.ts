/**
 * End-to-end hook: the processing worker of the test build. `crash` makes the current worker die
 * as an uncaught error would (its pending jobs then fail); `runs` counts the jobs started by name;
 * `log` tells when each request was posted and when its final reply arrived, and `replies` when
 * each reply was handled (benchmarks find the interface's own tasks by these times).
 */
import { browserWorkerHost } from './assets';
import { configureJobWorker, jobContract, pendingJobCount, runJob, type WorkerPort } from './client';

export function install(target: Record<string, unknown>): void {
  let current: { port: WorkerPort; onCrash: (message: string) => void } | null = null;
  const runs: Record<string, number> = {};
  const log = new Map<number, { job: string; posted: number; postMs: number; settled: number | null }>();
  const replies: number[] = [];
  configureJobWorker({
    init: browserWorkerHost.init,
    create(onMessage, onCrash) {
      const port = browserWorkerHost.create((message) => {
        const entry = log.get(message.id);
        const now = performance.now();
        replies.push(now);
        if (entry && message.type !== 'progress') entry.settled = now;
        onMessage(message);
      }, onCrash);
      const watched: WorkerPort = {
        post(message, transfer) {
          const start = performance.now();
          port.post(message, transfer);
          if (message.type === 'run') {
            runs[message.job] = (runs[message.job] ?? 0) + 1;
            log.set(message.id, { job: message.job, posted: start, postMs: performance.now() - start, settled: null });
          }
        },
        terminate: () => port.terminate(),
      };
      current = { port: watched, onCrash };
      return watched;
    },
  });
  target.jobs = {
    crash: (message = '') => {
      if (!current) return false;
      current.port.terminate();
      current.onCrash(message);
      current = null;
      return true;
    },
    pending: () => pendingJobCount(),
    runs: (job: string) => runs[job] ?? 0,
    log: () => [...log.entries()].map(([id, e]) => ({ id, ...e })),
    replies: () => replies.slice(),
    // By name, as end-to-end tests give it: their arguments are checked by the job itself.
    run: (job: string, args: unknown[]) => runJob(jobContract<unknown[], unknown>(job), args),
  };
}
