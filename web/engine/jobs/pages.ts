/**
 * Whole-document page operations run in the processing worker, with the signatures of the engine's
 * own (engine/pages): a 500-page reorder parses and writes the document off the interface thread.
 * Nobody cancels these, and cancelling another request leaves them running.
 */
import type { CropMargins, PagePlan } from '../core';
import { blankLikeJob } from '../../worker/jobs/blankLike.contract';
import { countPagesJob } from '../../worker/jobs/countPages.contract';
import { cropPagesJob } from '../../worker/jobs/cropPages.contract';
import { extractPagesJob } from '../../worker/jobs/extractPages.contract';
import { rebuildPagesJob } from '../../worker/jobs/rebuildPages.contract';
import { rotatePagesJob } from '../../worker/jobs/rotatePages.contract';
import { splitDocumentJob } from '../../worker/jobs/splitDocument.contract';
import { runJob } from './client';

export const countPages = (bytes: Uint8Array) => runJob(countPagesJob, [bytes]);

export const blankLike = (bytes: Uint8Array, index: number) => runJob(blankLikeJob, [bytes, index]);

export const rebuildPages = (bytes: Uint8Array, plan: PagePlan) => runJob(rebuildPagesJob, [bytes, plan]);

export const rotatePages = (bytes: Uint8Array, indexes: number[], delta: number) => runJob(rotatePagesJob, [bytes, indexes, delta]);

export const cropPages = (bytes: Uint8Array, indexes: number[], margins: CropMargins) => runJob(cropPagesJob, [bytes, indexes, margins]);

export const extractPages = (bytes: Uint8Array, indexes: number[]) => runJob(extractPagesJob, [bytes, indexes]);

export const splitDocument = (bytes: Uint8Array, parts: number[][], onProgress?: (done: number, total: number) => void) =>
  runJob(splitDocumentJob, [bytes, parts], { onProgress });
