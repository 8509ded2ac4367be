/**
 * The rendering engine's set-up and document opening. pdf.js parses in its own module worker; its
 * packed character maps, standard fonts, colour profiles and image decoders are served with the
 * application assets under one base folder.
 */
import { getDocument, GlobalWorkerOptions, type PDFDocumentLoadingTask } from 'pdfjs-dist';
import type { DocumentInitParameters } from 'pdfjs-dist/types/src/display/api';
import { InvalidPdfError, PasswordRequiredError } from '../core';
import { DocumentView } from './DocumentView';

export interface PdfEngineConfig {
  /** Location of the pdf.js worker script. */
  workerSrc: string;
  /** Base location holding cmaps/, standard_fonts/, wasm/ and iccs/ (with a trailing slash). */
  resourceBase: string;
}

let config: PdfEngineConfig | null = null;
let workerPort: Worker | null = null;

export function configurePdfEngine(workerSrc: string, resourceBase: string): void {
  config = { workerSrc, resourceBase: resourceBase.endsWith('/') ? resourceBase : `${resourceBase}/` };
  // One parser worker, shared by every open document of this window.
  if (!workerPort && typeof Worker !== 'undefined') {
    try {
      workerPort = new Worker(workerSrc, { type: 'module', name: 'pagora-pdf' });
      GlobalWorkerOptions.workerPort = workerPort;
    } catch {
      GlobalWorkerOptions.workerSrc = workerSrc;
    }
  } else if (!workerPort) {
    GlobalWorkerOptions.workerSrc = workerSrc;
  }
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
  const task: PDFDocumentLoadingTask = getDocument(params);
  try {
    const pdf = await task.promise;
    return new DocumentView(pdf, task);
  } catch (err) {
    void task.destroy().catch(() => undefined);
    throw mapOpenError(err, password);
  }
}
