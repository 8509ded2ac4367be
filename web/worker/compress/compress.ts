/**
 * Makes a PDF smaller on its object graph: unreferenced objects dropped, identical streams merged,
 * raw streams deflated and, except at the lossless level, large photographic pictures re-encoded
 * as JPEG at the level's resolution and quality. The result is never larger than the input.
 */
import { PDFDocument } from 'pdf-lib';
import { loadForEdit, saveEdited, visibleBox } from '../../engine/core';
import type { RgbaImage } from '../images/codec';
import { downsample } from '../images/downsample';
import { collectImages, decodeForReencode, replaceWithJpeg, softMasks, type JpegDecoder } from './images';
import { levelSettings, type CompressResult } from './levels';
import { deflateRawStreams, mergeDuplicateStreams, storedBytes, sweepUnreferenced } from './objects';

export const compressMessages = {
  encrypted: 'Encrypted documents must be unlocked before compressing.',
} as const;

/** Pictures with less stored data than this are not worth decoding. */
export const MIN_IMAGE_BYTES = 12000;
/** A JPEG replaces a picture only when it is smaller than this share of the stored data. */
export const JPEG_KEEP_RATIO = 0.92;
/** The page side (points) assumed at least when choosing the target picture size. */
export const MIN_PAGE_SIDE = 842;

export interface CompressHooks {
  progress?: (done: number, total: number) => void;
  decodeJpeg: JpegDecoder;
  encodeJpeg: (image: RgbaImage, quality: number) => Promise<Uint8Array>;
}

function encryptedError(): Error {
  const error = new Error(compressMessages.encrypted);
  error.name = 'EncryptedPDFError';
  return error;
}

async function load(bytes: Uint8Array): Promise<PDFDocument> {
  try {
    return await loadForEdit(bytes);
  } catch (error) {
    const message = (error as { message?: unknown } | null)?.message;
    if (typeof message === 'string' && /encrypt/i.test(message)) throw encryptedError();
    throw error;
  }
}

/** Largest page side in points over the whole document, but at least an A4 page's height. */
function largestPageSide(doc: PDFDocument): number {
  let side = MIN_PAGE_SIDE;
  for (const page of doc.getPages()) {
    const { width, height } = visibleBox(page);
    side = Math.max(side, width, height);
  }
  return side;
}

export async function compressPdf(bytes: Uint8Array, options: { level?: unknown }, hooks: CompressHooks): Promise<CompressResult> {
  const level = levelSettings(options?.level);
  const doc = await load(bytes);
  const context = doc.context;
  const objectsRemoved = sweepUnreferenced(context);
  const duplicatesMerged = mergeDuplicateStreams(context);
  deflateRawStreams(context);
  const images = collectImages(context);
  let imagesRecompressed = 0;

  if (level.dpi !== null && level.quality !== null) {
    const target = Math.round((largestPageSide(doc) / 72) * level.dpi);
    const masks = softMasks(images);
    const eligible = (i: number) => !masks.has(images[i].ref) && storedBytes(images[i].stream).length >= MIN_IMAGE_BYTES;
    const decode = (i: number) => decodeForReencode(context, images[i].stream, hooks.decodeJpeg, target).catch(() => null);
    // The platform decodes pictures off this thread: the next one is decoding while this one is
    // scaled and encoded.
    let ahead: { index: number; pixels: Promise<RgbaImage | null> } | null = null;
    for (let i = 0; i < images.length; i++) {
      hooks.progress?.(i, images.length);
      const image = images[i];
      if (!eligible(i)) continue;
      const stored = storedBytes(image.stream).length;
      const pixels = await (ahead?.index === i ? ahead.pixels : decode(i));
      ahead = null;
      for (let j = i + 1; j < images.length; j++) {
        if (!eligible(j)) continue;
        ahead = { index: j, pixels: decode(j) };
        break;
      }
      if (!pixels) continue;
      const scaled = downsample(pixels, target);
      const jpeg = await hooks.encodeJpeg(scaled, level.quality);
      if (jpeg.length >= stored * JPEG_KEEP_RATIO) continue;
      replaceWithJpeg(context, image, jpeg, scaled.width, scaled.height);
      imagesRecompressed++;
    }
    hooks.progress?.(images.length, images.length);
  }

  // A document without pages stays without pages.
  const out = await saveEdited(doc, { addDefaultPage: false });
  const result = out.length < bytes.length ? out : bytes;
  return {
    bytes: result,
    before: bytes.length,
    after: result.length,
    imagesFound: images.length,
    imagesRecompressed,
    objectsRemoved,
    duplicatesMerged,
  };
}
