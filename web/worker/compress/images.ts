/**
 * Pictures of a document as compression sees them: which image streams there are, which of them
 * serve as soft masks, and the pixels of those simple enough to re-encode safely (8-bit RGB or grey,
 * raw, deflated or JPEG). Everything else is left exactly as it is.
 */
import { inflateSync, unzlibSync } from 'fflate';
import {
  PDFArray,
  PDFBool,
  PDFDict,
  PDFName,
  PDFNumber,
  PDFRawStream,
  PDFRef,
  PDFStream,
  type PDFContext,
  type PDFObject,
} from 'pdf-lib';
import { jpegDecodeSize, type DecodeSize, type RgbaImage } from '../images/codec';
import { storedBytes } from './objects';

const N = (name: string) => PDFName.of(name);

export interface ImageObject {
  ref: PDFRef;
  stream: PDFStream;
}

/** Every indirect stream whose Subtype is Image, in object order. */
export function collectImages(context: PDFContext): ImageObject[] {
  const images: ImageObject[] = [];
  for (const [ref, obj] of context.enumerateIndirectObjects()) {
    if (obj instanceof PDFStream && obj.dict.lookup(N('Subtype')) === N('Image')) images.push({ ref, stream: obj });
  }
  return images;
}

/** The images that another image uses (by reference) as its soft mask. */
export function softMasks(images: readonly ImageObject[]): Set<PDFRef> {
  const masks = new Set<PDFRef>();
  for (const { stream } of images) {
    const mask = stream.dict.get(N('SMask'));
    if (mask instanceof PDFRef) masks.add(mask);
  }
  return masks;
}

function numberOf(dict: PDFDict, key: string): number | undefined {
  const value = dict.lookup(N(key));
  return value instanceof PDFNumber ? value.asNumber() : undefined;
}

/** Components of DeviceRGB, DeviceGray or an ICC profile with N 3 or 1; 0 for anything else. */
function colorComponents(context: PDFContext, space: PDFObject | undefined): 0 | 1 | 3 {
  const value = space instanceof PDFRef ? context.lookup(space) : space;
  if (value === N('DeviceRGB')) return 3;
  if (value === N('DeviceGray')) return 1;
  if (value instanceof PDFArray && value.size() === 2 && value.lookup(0) === N('ICCBased')) {
    const profile = value.lookup(1);
    if (profile instanceof PDFStream) {
      const n = numberOf(profile.dict, 'N');
      if (n === 3 || n === 1) return n;
    }
  }
  return 0;
}

function filterNames(context: PDFContext, dict: PDFDict): PDFObject[] | null {
  const filter = dict.get(N('Filter'));
  const value = filter instanceof PDFRef ? context.lookup(filter) : filter;
  if (value === undefined) return [];
  if (value instanceof PDFName) return [value];
  if (value instanceof PDFArray) return value.asArray().map((v) => (v instanceof PDFRef ? context.lookup(v) : v)) as PDFObject[];
  return null;
}

/** zlib data; a stream with a bad header or checksum is read as plain deflate before giving up. */
function inflate(data: Uint8Array): Uint8Array | null {
  try {
    return unzlibSync(data);
  } catch {
    try {
      return inflateSync(data.subarray(2));
    } catch {
      return null;
    }
  }
}

function paeth(a: number, b: number, c: number): number {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

/**
 * Undoes PNG row filters (none, sub, up, average, Paeth) for rows of `columns` pixels of `bpp`
 * bytes. Null for any other row type or when rows are missing.
 */
export function undoPngPredictor(data: Uint8Array, columns: number, rows: number, bpp: number): Uint8Array | null {
  const rowLength = columns * bpp;
  if (data.length < rows * (rowLength + 1)) return null;
  const out = new Uint8Array(rows * rowLength);
  for (let y = 0; y < rows; y++) {
    const type = data[y * (rowLength + 1)];
    const src = y * (rowLength + 1) + 1;
    const dst = y * rowLength;
    const prev = dst - rowLength;
    for (let i = 0; i < rowLength; i++) {
      const raw = data[src + i];
      const left = i >= bpp ? out[dst + i - bpp] : 0;
      const up = y > 0 ? out[prev + i] : 0;
      const upLeft = y > 0 && i >= bpp ? out[prev + i - bpp] : 0;
      let value: number;
      switch (type) {
        case 0:
          value = raw;
          break;
        case 1:
          value = raw + left;
          break;
        case 2:
          value = raw + up;
          break;
        case 3:
          value = raw + ((left + up) >> 1);
          break;
        case 4:
          value = raw + paeth(left, up, upLeft);
          break;
        default:
          return null;
      }
      out[dst + i] = value & 0xff;
    }
  }
  return out;
}

/** Samples of one or three components → RGBA with opaque alpha (grey copied into R, G and B). */
function toRgba(samples: Uint8Array, pixels: number, components: 1 | 3): Uint8Array {
  const rgba = new Uint8Array(pixels * 4);
  for (let p = 0, s = 0, o = 0; p < pixels; p++, o += 4) {
    if (components === 1) {
      rgba[o] = rgba[o + 1] = rgba[o + 2] = samples[s++];
    } else {
      rgba[o] = samples[s++];
      rgba[o + 1] = samples[s++];
      rgba[o + 2] = samples[s++];
    }
    rgba[o + 3] = 255;
  }
  return rgba;
}

/** Decodes a JPEG; with `size`, it may answer at that size or any size up to the full one. */
export type JpegDecoder = (bytes: Uint8Array, size?: DecodeSize) => Promise<RgbaImage>;

/**
 * The pixels of an image that can be re-encoded without changing what it shows, or null when
 * it must be left alone: masks, Decode arrays, colour keys, anything but 8 bits per component,
 * colour spaces other than RGB and grey, and filters other than one Flate or one DCT.
 */
export async function decodeForReencode(context: PDFContext, stream: PDFStream, decodeJpeg: JpegDecoder, fit?: number): Promise<RgbaImage | null> {
  const dict = stream.dict;
  const imageMask = dict.lookup(N('ImageMask'));
  if (imageMask instanceof PDFBool && imageMask.asBoolean()) return null;
  if (dict.has(N('Decode')) || dict.has(N('Mask'))) return null;
  const width = numberOf(dict, 'Width');
  const height = numberOf(dict, 'Height');
  if (numberOf(dict, 'BitsPerComponent') !== 8 || !width || !height || width < 8 || height < 8) return null;
  if (!Number.isInteger(width) || !Number.isInteger(height)) return null;
  const components = colorComponents(context, dict.get(N('ColorSpace')));
  if (!components) return null;
  const filters = filterNames(context, dict);
  if (!filters) return null;
  const stored = storedBytes(stream);

  if (filters.length === 1 && filters[0] === N('DCTDecode')) {
    try {
      // A picture that will be shrunk to fit `fit` pixels is decoded at the nearest size the
      // decoder reaches cheaply above that; any answer between it and the full size will do.
      const r = fit ? Math.min(1, fit / width, fit / height) : 1;
      const least = r < 1 ? jpegDecodeSize(width, height, { width: Math.round(width * r), height: Math.round(height * r) }) : { width, height };
      const decoded = await decodeJpeg(stored, r < 1 ? least : undefined);
      const fits = decoded.width >= least.width && decoded.height >= least.height && decoded.width <= width && decoded.height <= height;
      const sameShape = Math.abs(decoded.width / decoded.height - width / height) <= 2 / Math.min(decoded.width, decoded.height);
      return fits && sameShape ? decoded : null;
    } catch {
      return null;
    }
  }
  if (filters.length > 1 || (filters.length === 1 && filters[0] !== N('FlateDecode'))) return null;
  let samples: Uint8Array | null = filters.length ? inflate(stored) : stored;
  if (!samples) return null;

  const parms = dict.lookup(N('DecodeParms'));
  const parmsDict = parms instanceof PDFArray ? parms.lookup(0) : parms;
  if (parmsDict instanceof PDFDict) {
    const predictor = numberOf(parmsDict, 'Predictor') ?? 1;
    if (predictor >= 10) samples = undoPngPredictor(samples, width, height, components);
    else if (predictor !== 1) return null;
    if (!samples) return null;
  }
  if (samples.length < width * height * components) return null;
  return { width, height, data: toRgba(samples, width * height, components) };
}

const DROPPED_ENTRIES = ['DecodeParms', 'Filter', 'Length', 'ColorSpace', 'Width', 'Height', 'BitsPerComponent', 'Intent'];

/**
 * Puts JPEG data in place of an image (same object number): its dictionary is kept, including
 * the soft mask, with the format entries replaced by those of an 8-bit RGB JPEG.
 */
export function replaceWithJpeg(context: PDFContext, image: ImageObject, jpeg: Uint8Array, width: number, height: number): void {
  const dict = image.stream.dict.clone(context);
  for (const key of DROPPED_ENTRIES) dict.delete(N(key));
  dict.set(N('Filter'), N('DCTDecode'));
  dict.set(N('ColorSpace'), N('DeviceRGB'));
  dict.set(N('BitsPerComponent'), PDFNumber.of(8));
  dict.set(N('Width'), PDFNumber.of(width));
  dict.set(N('Height'), PDFNumber.of(height));
  dict.set(N('Length'), PDFNumber.of(jpeg.length));
  context.assign(image.ref, PDFRawStream.of(dict, jpeg));
}
