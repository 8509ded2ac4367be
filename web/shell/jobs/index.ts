/**
 * What every processing tool shares in the interface: the job runner and its progress strip,
 * saving output files, and the remembered tool options ("pagora.tools").
 */
export { JobRunner, jobErrorText, registerJobStopper, useJobState, type JobControl, type JobState } from './runner';
export { JobProgress, percentOf } from './JobProgress';
export {
  saveOutputs,
  outputBaseName,
  safeFileName,
  freeName,
  type OutputFile,
  type SaveOutputsOptions,
  type SaveOutcome,
} from './saveOutputs';
export { readToolOption, writeToolOption, type ToolOptions, type BatchTemplate } from '../storage/local';
