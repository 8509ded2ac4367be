/**
 * End-to-end hook: the processing worker of the test build. `crash` makes the current worker die
 * as an uncaught error would (its pending jobs then fail); `runs` counts the jobs started by name.
 */
import { browserWorkerHost } from './assets';
import { configureJobWorker, pendingJobCount, type WorkerPort } from './client';

export function install(target: Record<string, unknown>): void {
  let current: { port: WorkerPort; onCrash: (message: string) => void } | null = null;
  const runs: Record<string, number> = {};
  configureJobWorker({
    init: browserWorkerHost.init,
    create(onMessage, onCrash) {
      const port = browserWorkerHost.create(onMessage, onCrash);
      const watched: WorkerPort = {
        post(message) {
          if (message.type === 'run') runs[message.job] = (runs[message.job] ?? 0) + 1;
          port.post(message);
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
  };
}
