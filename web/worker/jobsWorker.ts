/// <reference lib="webworker" />
/**
 * The processing worker "pagora-jobs": a module worker with its own PDFium instance, its own PDF
 * writer and its own fonts. It sees documents only as byte arrays in messages, and imports
 * nothing from the interface.
 */
import { Buffer } from 'buffer';
import { configurePdfium } from '../engine/core';
import { fetchWasm } from '../engine/pdfium/wasmAsset';
import type { ToWorker } from '../engine/jobs/protocol';
import { createDispatcher } from './dispatch';
import { jobs } from './jobs';

// The built-in JPEG writer builds its output through Buffer.
(globalThis as { Buffer?: unknown }).Buffer ??= Buffer;

const scope = self as unknown as DedicatedWorkerGlobalScope;
let wasmUrl = '';

const dispatch = createDispatcher({
  jobs,
  post: (message, transfer) => scope.postMessage(message, transfer),
  configureEngine: (url) => {
    wasmUrl = url;
    configurePdfium(fetchWasm(url));
  },
  // An engine that trapped is replaced by a fresh instance on the next job.
  onEngineFault: () => {
    if (wasmUrl) configurePdfium(fetchWasm(wasmUrl));
  },
});

scope.onmessage = (event: MessageEvent<ToWorker>) => {
  void dispatch(event.data);
};
