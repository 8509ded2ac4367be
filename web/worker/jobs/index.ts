/**
 * The job table of the processing worker: every job the interface can run by name. A job is one
 * module of this folder exporting a function (context, ...arguments) → result; adding a job is
 * adding its module and one line here. Results may hold byte arrays: whole ones travel back
 * without a copy.
 */
import type { JobTable } from '../dispatch';
import { applyOcr } from './applyOcr';
import { blankLike } from './blankLike';
import { compress } from './compress';
import { convert } from './convert';
import { countPages } from './countPages';
import { cropPages } from './cropPages';
import { documentText } from './documentText';
import { encrypt } from './encrypt';
import { extractPages } from './extractPages';
import { layout } from './layout';
import { ocrImage } from './ocrImage';
import { rebuildPages } from './rebuildPages';
import { repair } from './repair';
import { rotatePages } from './rotatePages';
import { scanInfo } from './scanInfo';
import { splitDocument } from './splitDocument';
import { zip } from './zip';

export const jobs = {
  compress,
  convert,
  encrypt,
  countPages,
  blankLike,
  rebuildPages,
  rotatePages,
  cropPages,
  extractPages,
  splitDocument,
  zip,
  layout,
  documentText,
  repair,
  ocrImage,
  applyOcr,
  scanInfo,
} satisfies JobTable;

export type Jobs = typeof jobs;
export type JobName = keyof Jobs;
/** The arguments of a job after its context. */
export type JobArgs<N extends JobName> = Jobs[N] extends (context: never, ...args: infer A) => unknown ? A : never;
/** What a job resolves with. */
export type JobResult<N extends JobName> = Awaited<ReturnType<Jobs[N]>>;
