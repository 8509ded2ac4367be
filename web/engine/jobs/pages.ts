/**
 * Whole-document page operations run in the processing worker, with the signatures of the engine's
 * own (engine/pages): a 500-page reorder parses and writes the document off the interface thread.
 * Nobody cancels these: when the worker is stopped under them for another request, they run again.
 */
import type { CropMargins, PagePlan, PlanEntry } from '../core';
import { runJobToEnd } from './client';

export const countPages = (bytes: Uint8Array) => runJobToEnd<number>('countPages', [bytes]);

export const blankLike = (bytes: Uint8Array, index: number) => runJobToEnd<PlanEntry>('blankLike', [bytes, index]);

export const rebuildPages = (bytes: Uint8Array, plan: PagePlan) => runJobToEnd<Uint8Array>('rebuildPages', [bytes, plan]);

export const rotatePages = (bytes: Uint8Array, indexes: number[], delta: number) =>
  runJobToEnd<Uint8Array>('rotatePages', [bytes, indexes, delta]);

export const cropPages = (bytes: Uint8Array, indexes: number[], margins: CropMargins) =>
  runJobToEnd<Uint8Array>('cropPages', [bytes, indexes, margins]);

export const extractPages = (bytes: Uint8Array, indexes: number[]) => runJobToEnd<Uint8Array>('extractPages', [bytes, indexes]);

export const splitDocument = (bytes: Uint8Array, parts: number[][], onProgress?: (done: number, total: number) => void) =>
  runJobToEnd<Uint8Array[]>('splitDocument', [bytes, parts], { onProgress });
