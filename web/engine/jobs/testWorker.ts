/**
 * Node-only stand-in for the module worker: the real dispatcher and job table behind a port that
 * copies messages with structured cloning (transfer lists honoured) and delivers them on later
 * turns, like postMessage. Used by the client's and the jobs' tests.
 */
import { configurePdfiumForNode } from '../pdfium/nodeLoader';
import { createDispatcher, type JobTable } from '../../worker/dispatch';
import type { WorkerHost, WorkerPort } from './client';
import { FONT_KEYS, type FontKey, type FromWorker, type ToWorker } from './protocol';

export interface TestWorker extends WorkerPort {
  /** Messages the interface sent to this worker, in order. */
  received: ToWorker[];
  terminated: boolean;
  /** Reports an uncaught error, as a worker that died would. */
  crash(message?: string): void;
}

export interface TestHost extends WorkerHost {
  workers: TestWorker[];
  /** Every message posted by the interface to any worker, in order. */
  posted(): ToWorker[];
}

const later = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export function testWorkerHost(jobs: JobTable, fetchFont?: (url: string) => Promise<Uint8Array>): TestHost {
  const workers: TestWorker[] = [];
  const fontUrls = Object.fromEntries(FONT_KEYS.map((key) => [key, `test:${key}`])) as Record<FontKey, string>;
  return {
    workers,
    posted: () => workers.flatMap((w) => w.received),
    init: () => ({ type: 'init', wasmUrl: 'test:pdfium.wasm', fontUrls }),
    create(onMessage, onCrash) {
      let crashed = false;
      const reply = (message: FromWorker, transfer: Transferable[]) => {
        const copy = structuredClone(message, { transfer });
        void later().then(() => {
          if (!worker.terminated && !crashed) onMessage(copy);
        });
      };
      const dispatch = createDispatcher({ jobs, post: reply, configureEngine: () => configurePdfiumForNode(), fetchFont });
      const worker: TestWorker = {
        received: [],
        terminated: false,
        post(message, transfer = []) {
          const copy = structuredClone(message, { transfer });
          worker.received.push(copy);
          void later().then(() => {
            if (!worker.terminated && !crashed) void dispatch(copy);
          });
        },
        terminate() {
          worker.terminated = true;
        },
        crash(message = '') {
          crashed = true;
          onCrash(message);
        },
      };
      workers.push(worker);
      return worker;
    },
  };
}
