/**
 * The rendering engine's set-up and document opening. pdf.js parses in its own module worker; its
 * packed character maps, standard fonts, colour profiles and image decoders are served with the
 * application assets under one base folder. The library and its worker are loaded when the first
 * document opens, never before: a window showing no document holds no PDF engine.
 */
import type { PDFDocumentLoadingTask } from 'pdfjs-dist';
import type { DocumentInitParameters } from 'pdfjs-dist/types/src/display/api';
import { InvalidPdfError, PasswordRequiredError } from '../core';
import { DocumentView } from './DocumentView';

export interface PdfEngineConfig {
  /** Location of the pdf.js worker script. */
  workerSrc: string;
  /** Base location holding cmaps/, standard_fonts/, wasm/ and iccs/ (with a trailing slash). */
  resourceBase: string;
  /** Location of the library's drawing worker script, when pages are drawn off the interface thread. */
  rendererSrc?: string;
}

export type PdfLibrary = typeof import('pdfjs-dist');

let config: PdfEngineConfig | null = null;
let workerPort: Worker | null = null;
let library: Promise<PdfLibrary> | null = null;

export function configurePdfEngine(workerSrc: string, resourceBase: string, rendererSrc?: string): void {
  config = { workerSrc, resourceBase: resourceBase.endsWith('/') ? resourceBase : `${resourceBase}/`, rendererSrc };
}

/**
 * The rendering library, loaded on first use with its one parser worker, shared by every open
 * document of this window.
 */
export function loadPdfLibrary(): Promise<PdfLibrary> {
  if (!config) return Promise.reject(new Error('configurePdfEngine() must be called before openPdf()'));
  const { workerSrc, rendererSrc } = config;
  if (!library) {
    const loading = import('pdfjs-dist').then((lib) => {
      if (rendererSrc) lib.GlobalWorkerOptions.rendererSrc = rendererSrc;
      if (!workerPort && typeof Worker !== 'undefined') {
        try {
          workerPort = new Worker(workerSrc, { type: 'module', name: 'pagora-pdf' });
          lib.GlobalWorkerOptions.workerPort = workerPort;
        } catch {
          lib.GlobalWorkerOptions.workerSrc = workerSrc;
        }
      } else if (!workerPort) {
        lib.GlobalWorkerOptions.workerSrc = workerSrc;
      }
      return lib;
    });
    library = loading;
    // A failed load (a chunk that could not be fetched) is tried again by the next opening.
    loading.catch(() => {
      if (library === loading) library = null;
    });
  }
  return library;
}

/** Whether the rendering library has been asked for (diagnostics and tests). */
export function isPdfLibraryLoaded(): boolean {
  return library !== null;
}

export function isPdfEngineConfigured(): boolean {
  return config !== null;
}

/** The library's option object for a document; exported for the benchmark's raw baseline. */
export function documentParameters(bytes: Uint8Array, password?: string): DocumentInitParameters {
  if (!config) throw new Error('configurePdfEngine() must be called before openPdf()');
  const base = config.resourceBase;
  const params: DocumentInitParameters & { isEvalSupported: boolean } = {
    // The library takes ownership of the array it is given; the caller's bytes stay untouched.
    data: bytes.slice(),
    password,
    cMapUrl: `${base}cmaps/`,
    cMapPacked: true,
    standardFontDataUrl: `${base}standard_fonts/`,
    iccUrl: `${base}iccs/`,
    wasmUrl: `${base}wasm/`,
    enableXfa: false,
    // Never compile font programs from document data into functions.
    isEvalSupported: false,
  };
  return params;
}

interface LibraryError {
  name?: string;
  code?: number;
  message?: string;
}

/** Maps the library's failures onto the engine's error kinds; anything else passes through. */
export function mapOpenError(err: unknown, password?: string): unknown {
  const e = (err ?? {}) as LibraryError;
  if (e.name === 'PasswordException') {
    // code 2 is the library's "incorrect password" response
    return new PasswordRequiredError(e.code === 2 || (e.code === undefined && !!password));
  }
  if (e.name === 'InvalidPDFException' || e.name === 'FormatError') return new InvalidPdfError();
  return err;
}

export async function openPdf(bytes: Uint8Array, password?: string): Promise<DocumentView> {
  const params = documentParameters(bytes, password);
  const lib = await loadPdfLibrary();
  const task: PDFDocumentLoadingTask = lib.getDocument(params);
  try {
    const pdf = await task.promise;
    return new DocumentView(pdf, task, lib);
  } catch (err) {
    void task.destroy().catch(() => undefined);
    throw mapOpenError(err, password);
  }
}
