/**
 * Node-only helpers for compression tests: photograph-like pixels (smooth shapes with fine grain,
 * which JPEG shrinks and deflate does not) and small PDFs whose image objects carry exactly the
 * dictionary entries a test needs.
 */
import { deflateSync } from 'node:zlib';
import {
  PDFDocument,
  PDFName,
  PDFRef,
  StandardFonts,
  concatTransformationMatrix,
  drawObject,
  popGraphicsState,
  pushGraphicsState,
  type PDFObject,
} from 'pdf-lib';

// The picture generator is shared with the end-to-end fixtures.
// @ts-expect-error plain ES module of the end-to-end fixtures
import { jpegOf as jpegOfShared, photoPixels as photoPixelsShared } from '../../../tests/fixtures/compress/make.mjs';

/** Interleaved samples (1 or 3 per pixel) of smooth value noise at a few scales plus grain. */
export const photoPixels: (width: number, height: number, channels?: 1 | 3, seed?: number) => Uint8Array = photoPixelsShared;
/** The same samples as a JPEG (grey or RGB input), for DCT image objects. */
export const jpegOf: (width: number, height: number, samples: Uint8Array, channels: 1 | 3, quality?: number) => Uint8Array = jpegOfShared;

export const deflate = (data: Uint8Array) => new Uint8Array(deflateSync(data));

/** PNG "up" row filter (predictor 12 style) over rows of `rowLength` bytes. */
export function pngUpFiltered(samples: Uint8Array, rowLength: number): Uint8Array {
  const rows = samples.length / rowLength;
  const out = new Uint8Array(rows * (rowLength + 1));
  for (let y = 0; y < rows; y++) {
    out[y * (rowLength + 1)] = 2;
    for (let i = 0; i < rowLength; i++) {
      const up = y > 0 ? samples[(y - 1) * rowLength + i] : 0;
      out[y * (rowLength + 1) + 1 + i] = (samples[y * rowLength + i] - up) & 0xff;
    }
  }
  return out;
}

export interface ImageSpec {
  /** Entries of the image dictionary besides Type and Subtype (plain values as pdf-lib's `obj` takes them). */
  dict: Record<string, unknown>;
  data: Uint8Array;
  /** A soft mask made from this spec and referenced as SMask. */
  smask?: ImageSpec;
}

export interface DocSpec {
  page?: [number, number];
  images?: ImageSpec[];
  text?: string;
  /** Extra streams registered as-is (referenced from the catalog unless `unreferenced`). */
  streams?: { dict: Record<string, unknown>; data: Uint8Array; unreferenced?: boolean }[];
}

/** A one-page document drawing each image in turn, with an optional line of text. */
export async function imagePdf(spec: DocSpec): Promise<Uint8Array> {
  const doc = await PDFDocument.create({ updateMetadata: false });
  const [w, h] = spec.page ?? [612, 792];
  const page = doc.addPage([w, h]);
  const context = doc.context;
  const register = (image: ImageSpec): PDFRef => {
    const dict: Record<string, unknown> = { Type: 'XObject', Subtype: 'Image', ...image.dict };
    if (image.smask) dict.SMask = register(image.smask);
    return context.register(context.stream(image.data, dict as never));
  };
  (spec.images ?? []).forEach((image, i) => {
    const name = page.node.newXObject('Im', register(image));
    const size = Math.min(w, h) / (spec.images!.length + 1);
    page.pushOperators(pushGraphicsState(), concatTransformationMatrix(size, 0, 0, size, 20 + i * size, 20), drawObject(name), popGraphicsState());
  });
  if (spec.text) page.drawText(spec.text, { x: 40, y: h - 60, size: 18, font: await doc.embedFont(StandardFonts.Helvetica) });
  const extras: PDFObject[] = [];
  for (const stream of spec.streams ?? []) {
    const ref = context.register(context.stream(stream.data, stream.dict as never));
    if (!stream.unreferenced) extras.push(ref);
  }
  if (extras.length) doc.catalog.set(PDFName.of('PagoraTestExtras'), context.obj(extras));
  return doc.save({ useObjectStreams: false });
}
