/**
 * Loader for Node (unit tests, benchmarks, tools): reads the engine file from node_modules.
 * Not part of the application bundle.
 */
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { configurePdfium } from './module';

export function pdfiumWasmPath(): string {
  return createRequire(import.meta.url).resolve('@embedpdf/pdfium/pdfium.wasm');
}

export function configurePdfiumForNode(): void {
  configurePdfium(async () => new Uint8Array(await readFile(pdfiumWasmPath())));
}
