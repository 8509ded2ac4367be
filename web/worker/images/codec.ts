/**
 * Image encoding and decoding for jobs. PNG and JPEG go through the worker's off-screen canvas,
 * which is native and fast; where it is missing or fails, built-in writers take over. Other formats
 * (BMP, TIFF, GIF) register their own writers with `registerImageWriter`.
 */
import jpegJs from 'jpeg-js';
import { encodePng } from '../../engine/writer/png';

/** Tightly packed RGBA pixels. */
export interface RgbaImage {
  width: number;
  height: number;
  data: Uint8Array | Uint8ClampedArray;
}

export type ImageWriter = (image: RgbaImage, quality: number) => Uint8Array | Promise<Uint8Array>;

export const DEFAULT_QUALITY = 0.85;

const writers = new Map<string, ImageWriter>();

/** Adds (or replaces) the writer of a format such as "bmp", "tiff" or "gif". */
export function registerImageWriter(format: string, writer: ImageWriter): () => void {
  writers.set(format, writer);
  return () => {
    if (writers.get(format) === writer) writers.delete(format);
  };
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The pixels with transparent parts laid over white (JPEG has no transparency). */
function onWhite(image: RgbaImage): Uint8Array {
  const src = image.data;
  const out = new Uint8Array(src.length);
  for (let i = 0; i < src.length; i += 4) {
    const a = src[i + 3];
    if (a === 255) {
      out[i] = src[i];
      out[i + 1] = src[i + 1];
      out[i + 2] = src[i + 2];
    } else {
      const k = 255 - a;
      out[i] = (src[i] * a + 255 * k + 127) / 255;
      out[i + 1] = (src[i + 1] * a + 255 * k + 127) / 255;
      out[i + 2] = (src[i + 2] * a + 255 * k + 127) / 255;
    }
    out[i + 3] = 255;
  }
  return out;
}

/** The built-in JPEG writer: quality round(clamp(q, 0.05, 1) × 100), transparency flattened onto white. */
export function writeJpeg(image: RgbaImage, quality = DEFAULT_QUALITY): Uint8Array {
  const q = Math.round(clamp(Number.isFinite(quality) ? quality : DEFAULT_QUALITY, 0.05, 1) * 100);
  // The encoder builds its output through Buffer; the worker provides one globally.
  const encoded = jpegJs.encode({ data: onWhite(image), width: image.width, height: image.height }, q);
  const data = encoded.data as Uint8Array;
  return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
}

function hasCanvas(): boolean {
  return typeof OffscreenCanvas !== 'undefined' && typeof ImageData !== 'undefined';
}

async function canvasEncode(image: RgbaImage, type: string, quality: number): Promise<Uint8Array> {
  const canvas = new OffscreenCanvas(image.width, image.height);
  const context = canvas.getContext('2d');
  if (!context) throw new Error('No 2D canvas');
  const pixels = new Uint8ClampedArray(image.data.buffer, image.data.byteOffset, image.width * image.height * 4);
  context.putImageData(new ImageData(pixels as Uint8ClampedArray<ArrayBuffer>, image.width, image.height), 0, 0);
  const blob = await canvas.convertToBlob({ type, quality });
  // A canvas that cannot write the type answers with PNG instead.
  if (blob.type !== type) throw new Error(`The canvas cannot write ${type}`);
  return new Uint8Array(await blob.arrayBuffer());
}

/**
 * Encodes pixels as "png", "jpeg" (quality 0–1, default 0.85) or a registered format. The
 * canvas path is tried first for PNG and JPEG; if it throws, the built-in writers are used.
 */
export async function encodeImage(image: RgbaImage, format: string, quality = DEFAULT_QUALITY): Promise<Uint8Array> {
  const kind = format === 'jpg' ? 'jpeg' : format;
  if (kind === 'png' || kind === 'jpeg') {
    if (hasCanvas()) {
      try {
        return await canvasEncode(image, `image/${kind}`, quality);
      } catch {
        // the built-in writer below
      }
    }
    if (kind === 'png') {
      // A registered PNG writer (the converters' own) takes the place of the plain one.
      const png = writers.get('png');
      return png ? png(image, quality) : encodePng(image.width, image.height, 4, image.data);
    }
    return writeJpeg(image, quality);
  }
  const writer = writers.get(kind);
  if (!writer) throw new Error(`Cannot encode ${format}`);
  return writer(image, quality);
}

/** A size to decode at: a picture that will be shrunk anyway need not be decoded at full size. */
export interface DecodeSize {
  width: number;
  height: number;
}

/**
 * The size a JPEG decoder reaches cheaply at or above `fit`: JPEG decodes at n/8 of its size
 * (n = 1…8) straight from its frequency data, far faster than decoding it whole and shrinking.
 */
export function jpegDecodeSize(width: number, height: number, fit: DecodeSize): DecodeSize {
  const n = Math.min(8, Math.max(1, Math.ceil(8 * Math.max(fit.width / width, fit.height / height) - 1e-9)));
  return { width: Math.ceil((width * n) / 8), height: Math.ceil((height * n) / 8) };
}

interface FrameDecoder {
  decode(): Promise<{ image: DecodedFrame }>;
  close(): void;
}
interface DecodedFrame {
  visibleRect: { width: number; height: number } | null;
  copyTo(destination: Uint8Array, options: { format: 'RGBA' }): Promise<unknown>;
  close(): void;
}
type FrameDecoderClass = new (init: Record<string, unknown>) => FrameDecoder;

/** The platform's image decoder (WebCodecs), where there is one: it can decode at a smaller size. */
function frameDecoderClass(): FrameDecoderClass | null {
  const found = (globalThis as { ImageDecoder?: unknown }).ImageDecoder;
  return typeof found === 'function' ? (found as FrameDecoderClass) : null;
}

async function webCodecsDecode(Decoder: FrameDecoderClass, bytes: Uint8Array, mime: string, size?: DecodeSize): Promise<RgbaImage> {
  // Pixels as stored: no colour management and no turning by camera orientation tags, which a
  // PDF reader ignores as well.
  const decoder = new Decoder({
    data: bytes,
    type: mime,
    colorSpaceConversion: 'none',
    preferAnimation: false,
    ...(size ? { desiredWidth: size.width, desiredHeight: size.height } : {}),
  });
  try {
    const { image } = await decoder.decode();
    try {
      const rect = image.visibleRect;
      if (!rect) throw new Error('No picture');
      const data = new Uint8Array(rect.width * rect.height * 4);
      await image.copyTo(data, { format: 'RGBA' });
      return { width: rect.width, height: rect.height, data };
    } finally {
      image.close();
    }
  } finally {
    decoder.close();
  }
}

async function canvasDecode(bytes: Uint8Array, mime: string): Promise<RgbaImage> {
  const bitmap = await createImageBitmap(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mime }), {
    colorSpaceConversion: 'none',
    premultiplyAlpha: 'none',
  });
  try {
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    if (!context) throw new Error('No 2D canvas');
    context.drawImage(bitmap, 0, 0);
    const { data, width, height } = context.getImageData(0, 0, bitmap.width, bitmap.height);
    return { width, height, data: new Uint8Array(data.buffer, data.byteOffset, data.byteLength) };
  } finally {
    bitmap.close();
  }
}

/**
 * Decodes image bytes into RGBA pixels through an image bitmap; JPEG falls back to the built-in
 * decoder (memory limit 1024 MB). Any other type that the platform cannot read fails. With `size`,
 * the platform's image decoder is tried first, and the result may come at that size (or any size
 * between it and the full one): it shrinks while decoding.
 */
export async function decodeImage(bytes: Uint8Array, mime: string, size?: DecodeSize): Promise<RgbaImage> {
  const Decoder = size ? frameDecoderClass() : null;
  if (Decoder) {
    try {
      return await webCodecsDecode(Decoder, bytes, mime, size);
    } catch {
      // the image bitmap below
    }
  }
  if (hasCanvas() && typeof createImageBitmap === 'function') {
    try {
      return await canvasDecode(bytes, mime);
    } catch {
      // the built-in decoder below
    }
  }
  if (/jpe?g/i.test(mime)) {
    try {
      const decoded = jpegJs.decode(bytes, { useTArray: true, formatAsRGBA: true, maxMemoryUsageInMB: 1024 });
      return { width: decoded.width, height: decoded.height, data: decoded.data as Uint8Array };
    } catch {
      // reported below
    }
  }
  throw new Error(`Cannot decode ${mime}`);
}

/**
 * Image bytes the PDF writer can embed: PNG and JPEG as they are; anything else decoded through
 * an image bitmap and re-encoded as PNG. Null when the picture cannot be read (callers skip it).
 */
export async function embeddableImage(bytes: Uint8Array, mime: string): Promise<{ bytes: Uint8Array; mime: string } | null> {
  if (mime === 'image/png' || mime === 'image/jpeg') return { bytes, mime };
  if (!hasCanvas() || typeof createImageBitmap !== 'function') return null;
  try {
    const image = await canvasDecode(bytes, mime);
    return { bytes: await encodeImage(image, 'png'), mime: 'image/png' };
  } catch {
    return null;
  }
}
