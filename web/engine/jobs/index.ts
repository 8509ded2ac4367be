/**
 * The processing-worker client for the application: `runJob` (through a job's contract module in
 * web/worker/jobs), `cancelJobs`, `isAbortError`. Jobs run in the module worker "pagora-jobs",
 * created on the first job.
 */
import { browserWorkerHost } from './assets';
import { configureJobWorker } from './client';

configureJobWorker(browserWorkerHost);

export { runJob, cancelJobs, isAbortError, abortError, WORKER_STOPPED, type RunOptions } from './client';
export * as pageJobs from './pages';
