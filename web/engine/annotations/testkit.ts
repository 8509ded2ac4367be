/**
 * Node-only helpers for the annotation tests: the rendering library's annotation data read in
 * Node (the library's Node build needs Promise.withResolvers, which Node 20 lacks).
 */
import type { RawAnnotation } from './import';

type PdfJs = typeof import('pdfjs-dist');

let loading: Promise<PdfJs> | null = null;

function library(): Promise<PdfJs> {
  if (!('withResolvers' in Promise)) {
    Object.defineProperty(Promise, 'withResolvers', {
      configurable: true,
      value<T>() {
        let resolve!: (v: T) => void;
        let reject!: (e: unknown) => void;
        const promise = new Promise<T>((a, b) => {
          resolve = a;
          reject = b;
        });
        return { promise, resolve, reject };
      },
    });
  }
  loading ??= import('pdfjs-dist/legacy/build/pdf.mjs' as string) as Promise<PdfJs>;
  return loading;
}

/** Every page's annotations as the rendering library reads them (every intent), page by page. */
export async function readRawAnnotations(bytes: Uint8Array): Promise<RawAnnotation[][]> {
  const pdfjs = await library();
  const task = pdfjs.getDocument({ data: bytes.slice(), isEvalSupported: false, verbosity: 0 } as Parameters<PdfJs['getDocument']>[0]);
  try {
    const doc = await task.promise;
    const pages: RawAnnotation[][] = [];
    for (let i = 1; i <= doc.numPages; i++) pages.push((await (await doc.getPage(i)).getAnnotations({ intent: 'any' })) as RawAnnotation[]);
    return pages;
  } finally {
    await task.destroy();
  }
}
