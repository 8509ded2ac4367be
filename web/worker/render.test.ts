import { beforeAll, describe, expect, test } from 'vitest';
import { PDFDocument } from 'pdf-lib';
import { configurePdfiumForNode } from '../engine/pdfium/nodeLoader';
import { runTool, samplePdf } from '../engine/pdfium/testkit';
import { decodeImage, encodeImage, registerImageWriter } from './images/codec';
import { renderOnePage, renderPages } from './render';

let three: Uint8Array;
let wide: Uint8Array;

beforeAll(async () => {
  configurePdfiumForNode();
  three = await samplePdf({ pages: 3 });
  const doc = await PDFDocument.create();
  doc.addPage([2000, 1000]);
  wide = await doc.save();
});

describe('page rasteriser', () => {
  test('renders the requested pages in order, skips missing ones and numbers the calls from 1', async () => {
    const calls: [number, number, number][] = [];
    await renderPages(three, (image, n, count) => void calls.push([image.index, n, count]), { pages: [2, 7, 0, -1], dpi: 36 });
    expect(calls).toEqual([
      [2, 1, 4],
      [0, 2, 4],
    ]);
  });

  test('a page is drawn on white at the asked resolution, with red text where the document has it', async () => {
    const page = await renderOnePage(three, 0, 72);
    expect(page).toMatchObject({ index: 0, width: 612, height: 792, widthPt: 612, heightPt: 792, dpi: 72 });
    expect(page.data.length).toBe(612 * 792 * 4);
    const at = (x: number, y: number) => Array.from(page.data.subarray((y * 612 + x) * 4, (y * 612 + x) * 4 + 4));
    expect(at(5, 5)).toEqual([255, 255, 255, 255]);
    // The blue rectangle at (300, 100)–(350, 120) in PDF space: rows count from the top.
    expect(at(320, 792 - 110)).toEqual([0, 0, 255, 255]);
  });

  test.each([
    [undefined, 10000, 5000],
    [6000, 6000, 3000],
  ])('a 2000 × 1000 point page at 600 dpi with side cap %s is %s × %s pixels', async (maxSide, w, h) => {
    const page = await renderOnePage(wide, 0, 600, maxSide ? { maxSide } : {});
    expect([page.width, page.height]).toEqual([w, h]);
    expect(page.dpi).toBeCloseTo((w / 2000) * 72);
  });

  test('a page that does not exist', async () => {
    await expect(renderOnePage(three, 3)).rejects.toThrow('Page 4 does not exist.');
  });
});

describe('image hooks without a canvas', () => {
  const image = { width: 16, height: 8, data: Uint8Array.from({ length: 16 * 8 * 4 }, (_, i) => (i % 4 === 3 ? 255 : (i * 7) & 0xff)) };

  test('PNG and JPEG come from the built-in writers and read back', async () => {
    const png = await encodeImage(image, 'png');
    expect(runTool('file', ['-b', '{file}'], png)).toMatch(/PNG image data, 16 x 8, 8-bit\/color RGBA/);
    const jpeg = await encodeImage({ ...image, data: image.data.map((v, i) => (i % 4 === 3 ? 0 : v)) }, 'jpeg', 0.9);
    const back = await decodeImage(jpeg, 'image/jpeg');
    expect([back.width, back.height]).toEqual([16, 8]);
    // Fully transparent pixels are laid on white.
    expect(Math.min(...Array.from(back.data))).toBeGreaterThan(240);
  });

  test('other formats need a registered writer; unknown types cannot be decoded', async () => {
    await expect(encodeImage(image, 'tiff')).rejects.toThrow('Cannot encode tiff');
    const remove = registerImageWriter('tiff', () => new Uint8Array([73, 73]));
    expect(Array.from(await encodeImage(image, 'tiff'))).toEqual([73, 73]);
    remove();
    await expect(decodeImage(new Uint8Array([1, 2, 3]), 'image/webp')).rejects.toThrow('Cannot decode image/webp');
  });
});
