import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { PDFArray, PDFDocument, PDFHexString, PDFName, PDFRawStream, PDFRef, PDFStream } from 'pdf-lib';
import { configureJobWorker, runJob } from '../../engine/jobs/client';
import { testWorkerHost } from '../../engine/jobs/testWorker';
import { qpdfCheck, qpdfEncrypt, runTool, samplePdf } from '../../engine/pdfium/testkit';
import { jobs } from '../jobs';
import { downsample } from '../images/downsample';
import { decodeForReencode, undoPngPredictor } from './images';
import { jpegDecodeSize } from '../images/codec';
import { deflate, imagePdf, jpegOf, photoPixels, pngUpFiltered, type ImageSpec } from './testkit';
import { compressJob, type CompressLevel } from '../jobs/compress.contract';

beforeAll(() => configureJobWorker(testWorkerHost(jobs)));
afterAll(() => configureJobWorker(null));

async function compress(bytes: Uint8Array, level?: CompressLevel) {
  const progress: [number, number][] = [];
  const result = await runJob(compressJob, [bytes, level ? { level } : {}], {
    onProgress: (done, total) => progress.push([done, total]),
  });
  return { ...result, progress };
}

interface ListedImage {
  type: string;
  width: number;
  height: number;
  color: string;
  bpc: number;
  enc: string;
}

/** The images of page 1 in drawing order as poppler's pdfimages lists them (soft masks follow their image). */
function listImages(bytes: Uint8Array): ListedImage[] {
  return runTool('pdfimages', ['-list', '{file}'], bytes)
    .split('\n')
    .slice(2)
    .filter((line) => line.trim())
    .map((line) => {
      const f = line.trim().split(/\s+/);
      return { type: f[2], width: Number(f[3]), height: Number(f[4]), color: f[5], bpc: Number(f[7]), enc: f[8] };
    });
}

const rgb = (w: number, h: number, seed = 1) => photoPixels(w, h, 3, seed);
const grey = (w: number, h: number, seed = 2) => photoPixels(w, h, 1, seed);
const flateImage = (w: number, h: number, samples: Uint8Array, space: unknown, extra: Record<string, unknown> = {}): ImageSpec => ({
  dict: { Width: w, Height: h, BitsPerComponent: 8, ColorSpace: space, Filter: 'FlateDecode', ...extra },
  data: deflate(samples),
});

describe('compress', () => {
  test('pictures: which are re-encoded, at what size, and which are never touched', async () => {
    const photo = rgb(2000, 1000);
    const greyPhoto = grey(600, 600);
    const mask = grey(600, 600, 9);
    const big16 = rgb(300, 300, 3);
    const images: [string, ImageSpec][] = [
      ['RGB photo, downsampled', flateImage(2000, 1000, photo, 'DeviceRGB')],
      ['grey photo with soft mask', { ...flateImage(600, 600, greyPhoto, 'DeviceGray'), smask: flateImage(600, 600, mask, 'DeviceGray') }],
      ['16-bit', { dict: { Width: 300, Height: 150, BitsPerComponent: 16, ColorSpace: 'DeviceRGB', Filter: 'FlateDecode' }, data: deflate(big16) }],
      ['CMYK', flateImage(400, 300, photoPixels(400, 300 * 4 / 3, 3, 4), 'DeviceCMYK')],
      ['indexed', flateImage(500, 500, grey(500, 500, 5), ['Indexed', 'DeviceRGB', 255, PDFHexString.of('00'.repeat(768))])],
      ['image mask', { dict: { Width: 2000, Height: 1000, ImageMask: true, BitsPerComponent: 1, Filter: 'FlateDecode' }, data: deflate(rgb(500, 500, 6)) }],
      ['Decode array', flateImage(400, 400, rgb(400, 400, 7), 'DeviceRGB', { Decode: [1, 0, 1, 0, 1, 0] })],
      ['colour-key Mask', flateImage(400, 400, rgb(400, 400, 8), 'DeviceRGB', { Mask: [0, 10, 0, 10, 0, 10] })],
      ['under 12000 bytes', flateImage(60, 60, rgb(60, 60, 10), 'DeviceRGB')],
      ['JPEG whose size differs from Width and Height', { dict: { Width: 300, Height: 300, BitsPerComponent: 8, ColorSpace: 'DeviceRGB', Filter: 'DCTDecode' }, data: jpegOf(200, 200, rgb(200, 200, 11), 3) }],
      ['Predictor 2', flateImage(400, 400, rgb(400, 400, 12), 'DeviceRGB', { DecodeParms: { Predictor: 2, Colors: 3, Columns: 400 } })],
      ['Predictor 15', { dict: { Width: 400, Height: 400, BitsPerComponent: 8, ColorSpace: 'DeviceRGB', Filter: 'FlateDecode', DecodeParms: { Predictor: 15, Colors: 3, Columns: 400 } }, data: deflate(pngUpFiltered(rgb(400, 400, 13), 1200)) }],
    ];
    const input = await imagePdf({ page: [612, 792], images: images.map(([, spec]) => spec), text: 'Harbour at dusk' });
    const result = await compress(input, 'medium');

    expect(result).toMatchObject({ before: input.length, imagesFound: 13, imagesRecompressed: 3 });
    expect(result.after).toBe(result.bytes.length);
    expect(result.after).toBeLessThan(input.length);
    // Progress before each of the 13 pictures, then at the end.
    expect(result.progress).toEqual([...Array.from({ length: 13 }, (_, i) => [i, 13]), [13, 13]]);

    const before = listImages(input);
    const after = listImages(result.bytes);
    expect(after).toHaveLength(before.length);
    // Letter pages are below the 842-point floor: at 144 dpi no side exceeds round(842 / 72 × 144) = 1684.
    expect(after[0]).toMatchObject({ type: 'image', width: 1684, height: 842, color: 'rgb', enc: 'jpeg' });
    expect(after[1]).toMatchObject({ type: 'image', width: 600, height: 600, color: 'rgb', enc: 'jpeg' });
    expect(after[2]).toEqual(before[2]); // the soft mask stays, still attached
    expect(after[after.length - 1]).toMatchObject({ width: 400, height: 400, color: 'rgb', enc: 'jpeg' });
    for (let i = 3; i < after.length - 1; i++) expect(after[i], images[i - 1][0]).toEqual(before[i]);

    expect(qpdfCheck(result.bytes)).toMatch(/No syntax or stream encoding errors/);
    expect(runTool('pdftotext', ['{file}', '-'], result.bytes)).toContain('Harbour at dusk');
  });

  test('lossless on a file with nothing to gain returns the input bytes, without progress', async () => {
    const input = await samplePdf({ pages: 2 });
    const result = await compress(input, 'lossless');
    expect(Array.from(result.bytes)).toEqual(Array.from(input));
    expect(result).toMatchObject({ before: input.length, after: input.length, imagesRecompressed: 0 });
    expect(result.progress).toEqual([]);
  });

  test('raw streams are deflated only when it pays; metadata and tiny streams stay as they are', async () => {
    const text = new TextEncoder().encode('BT /F1 12 Tf 72 700 Td (repeated words) Tj ET\n'.repeat(40));
    const noise = Uint8Array.from({ length: 5000 }, (_, i) => (Math.sin(i * 12.9898) * 43758.5453 * 256) & 0xff);
    const xmp = new TextEncoder().encode(`<?xpacket begin=""?><x:xmpmeta xmlns:x="adobe:ns:meta/">${' '.repeat(2000)}</x:xmpmeta>`);
    const input = await imagePdf({
      streams: [
        { dict: {}, data: text },
        { dict: {}, data: new TextEncoder().encode('q 1 0 0 1 0 0 cm Q'.padEnd(63, ' ')) },
        { dict: {}, data: noise },
        { dict: { Type: 'Metadata', Subtype: 'XML' }, data: xmp },
        { dict: {}, data: text.slice(0, 500), unreferenced: true },
      ],
    });
    const result = await compress(input, 'lossless');
    const doc = await PDFDocument.load(result.bytes);
    const extras = (doc.catalog.lookup(PDFName.of('PagoraTestExtras')) as PDFArray).asArray().map((ref) => doc.context.lookup(ref) as PDFStream);
    const filters = extras.map((s) => s.dict.get(PDFName.of('Filter'))?.toString() ?? 'none');
    expect(filters).toEqual(['/FlateDecode', 'none', 'none', 'none']);
    expect((extras[0] as PDFRawStream).contents.length).toBeLessThan(text.length * 0.95);
    expect(result.objectsRemoved).toBe(1);
    expect(qpdfCheck(result.bytes)).toMatch(/No syntax or stream encoding errors/);
  });

  test('identical streams become one object and every reference follows', async () => {
    const font = deflate(rgb(100, 100, 21));
    const input = await imagePdf({
      streams: [
        { dict: { Length1: 30000, Filter: 'FlateDecode' }, data: font },
        { dict: { Length1: 30000, Filter: 'FlateDecode' }, data: font },
        { dict: { Length1: 29999, Filter: 'FlateDecode' }, data: font },
      ],
    });
    const result = await compress(input, 'lossless');
    expect(result.duplicatesMerged).toBe(1);
    const doc = await PDFDocument.load(result.bytes);
    const refs = (doc.catalog.lookup(PDFName.of('PagoraTestExtras')) as PDFArray).asArray() as PDFRef[];
    expect(refs[0]).toBe(refs[1]);
    expect(refs[2]).not.toBe(refs[0]);
    const copies = doc.context
      .enumerateIndirectObjects()
      .filter(([, obj]) => obj instanceof PDFRawStream && obj.contents.length === font.length);
    expect(copies).toHaveLength(2);
  });

  test('a JPEG that would not shrink by more than 8 % is kept', async () => {
    const photo = rgb(900, 900, 31);
    const input = await imagePdf({
      images: [{ dict: { Width: 900, Height: 900, BitsPerComponent: 8, ColorSpace: 'DeviceRGB', Filter: 'DCTDecode' }, data: jpegOf(900, 900, photo, 3, 40) }],
    });
    const result = await compress(input, 'maximum');
    expect(result).toMatchObject({ imagesFound: 1, imagesRecompressed: 0 });
    expect(listImages(result.bytes)[0]).toEqual(listImages(input)[0]);
  });

  test.each([
    ['encrypted', async () => qpdfEncrypt(await samplePdf(), '', 'owner'), 'EncryptedPDFError', 'Encrypted documents must be unlocked before compressing.'],
    ['damaged', async () => new TextEncoder().encode('%PDF-1.7\nthis is not a document'), 'InvalidPdfError', 'The file is not a valid PDF or is damaged.'],
  ])('%s input fails with its own error', async (_label, make, name, message) => {
    const error = await compress(await make(), 'medium').then(
      () => null,
      (e: Error) => ({ name: e.name, message: e.message }),
    );
    expect(error).toEqual({ name, message });
  });
});

describe('picture helpers', () => {
  test('downsampling averages each covered block; an image already small enough is returned as it is', () => {
    // 4 × 2 pixels, each channel equal to the pixel number times 10.
    const data = Uint8Array.from({ length: 32 }, (_, i) => Math.floor(i / 4) * 10);
    const image = { width: 4, height: 2, data };
    expect(downsample(image, 4)).toBe(image);
    const half = downsample(image, 2);
    expect([half.width, half.height]).toEqual([2, 1]);
    // Blocks {0, 1, 4, 5} and {2, 3, 6, 7} → 25 and 45.
    expect(Array.from(half.data)).toEqual([25, 25, 25, 25, 45, 45, 45, 45]);
    const thirds = downsample({ width: 3, height: 1, data: Uint8Array.from([0, 0, 0, 0, 30, 30, 30, 30, 60, 60, 60, 60]) }, 2);
    expect(thirds.width).toBe(2);
  });

  test('a picture to be shrunk may be decoded smaller, at a size the JPEG decoder reaches cheaply, but never at another shape', async () => {
    // n/8 of the size, the smallest n at or above the fit.
    expect(jpegDecodeSize(2480, 3508, { width: 1190, height: 1684 })).toEqual({ width: 1240, height: 1754 });
    expect(jpegDecodeSize(1000, 500, { width: 130, height: 65 })).toEqual({ width: 250, height: 125 });
    expect(jpegDecodeSize(100, 100, { width: 100, height: 100 })).toEqual({ width: 100, height: 100 });
    const doc = await PDFDocument.create();
    const stream = doc.context.stream(new Uint8Array(16), { Type: 'XObject', Subtype: 'Image', Width: 800, Height: 400, BitsPerComponent: 8, ColorSpace: 'DeviceRGB', Filter: 'DCTDecode' });
    const answering = (width: number, height: number) => {
      const asked: unknown[] = [];
      const decoder = async (_: Uint8Array, size?: { width: number; height: number }) => {
        asked.push(size ?? null);
        return { width, height, data: new Uint8Array(width * height * 4) };
      };
      return { asked, decoder };
    };
    const cases: [number, number, number | undefined, boolean, unknown][] = [
      [800, 400, undefined, true, null], // whole, no shrinking asked
      [400, 200, 350, true, { width: 400, height: 200 }], // half size (4/8) for a 350-pixel fit
      [800, 400, 350, true, { width: 400, height: 200 }], // the decoder may ignore the size
      [300, 150, 350, false, { width: 400, height: 200 }], // below the size asked
      [400, 400, 350, false, { width: 400, height: 200 }], // another shape
      [400, 200, undefined, false, null], // not the picture's size
    ];
    for (const [w, h, fit, kept, size] of cases) {
      const { asked, decoder } = answering(w, h);
      const pixels = await decodeForReencode(doc.context, stream as unknown as PDFStream, decoder, fit);
      expect([pixels !== null, asked[0]], `${w}×${h} for fit ${fit}`).toEqual([kept, size]);
    }
  });

  test('PNG row filters are undone; an unknown row type leaves the image alone', () => {
    // Two rows of three one-byte pixels, worked out by hand: sub then up, none then average, none then Paeth.
    const rows = (types: number[], payload: number[][]) => Uint8Array.from(types.flatMap((t, i) => [t, ...payload[i]]));
    expect(Array.from(undoPngPredictor(rows([1, 2], [[10, 5, 5], [1, 1, 1]]), 3, 2, 1)!)).toEqual([10, 15, 20, 11, 16, 21]);
    expect(Array.from(undoPngPredictor(rows([0, 3], [[10, 20, 30], [2, 2, 2]]), 3, 2, 1)!)).toEqual([10, 20, 30, 7, 15, 24]);
    expect(Array.from(undoPngPredictor(rows([0, 4], [[10, 20, 30], [1, 1, 1]]), 3, 2, 1)!)).toEqual([10, 20, 30, 11, 21, 31]);
    expect(undoPngPredictor(rows([0, 5], [[1, 2, 3], [1, 2, 3]]), 3, 2, 1)).toBeNull();
    expect(undoPngPredictor(new Uint8Array(5), 3, 2, 1)).toBeNull();
  });
});
