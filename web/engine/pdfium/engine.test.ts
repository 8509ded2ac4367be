import { beforeAll, describe, expect, test } from 'vitest';
import { PDFDocument } from 'pdf-lib';
import jpegJs from 'jpeg-js';
import { configurePdfiumForNode } from './nodeLoader';
import { getPdfium } from './module';
import {
  applyRedactionMarks,
  bitmapToRgba,
  deleteObjects,
  readImagePixels,
  readPageObjects,
  readSecurity,
  removeEncryption,
  replaceImageData,
  replaceObjectText,
  setEncryption,
  transformObjects,
  rectToMatrix,
  rotateFlipMatrix,
} from './content';
import { createScopeMemory, modifyDocument, withDocument } from './scope';
import { encodePng, pdftotext, qpdfCheck, qpdfEncrypt, runTool, samplePdf } from './testkit';

let sample: Uint8Array;
let classic: Uint8Array;
let encrypted: Uint8Array;

beforeAll(async () => {
  configurePdfiumForNode();
  sample = await samplePdf({ pages: 2 });
  const doc = await PDFDocument.load(sample);
  classic = await doc.save({ useObjectStreams: false });
  encrypted = qpdfEncrypt(sample, 'open', 'perm');
});

const fail = (p: Promise<unknown>) =>
  p.then(
    () => null,
    (e: Error & { incorrect?: boolean }) => ({ name: e.name, message: e.message, incorrect: e.incorrect }),
  );

function brokenXref(bytes: Uint8Array): Uint8Array {
  const text = Buffer.from(bytes).toString('latin1');
  const at = text.lastIndexOf('startxref');
  return new Uint8Array(Buffer.from(text.slice(0, at) + 'startxref\n999999\n%%EOF\n', 'latin1'));
}

describe('opening bad input', () => {
  const random = new Uint8Array(4096).map((_, i) => (i * 7919 + 13) % 251);
  const cases: [string, () => Promise<unknown>, object][] = [
    ['zero bytes', () => withDocument(new Uint8Array(0), () => 0), { name: 'InvalidPdfError', message: 'The file is not a valid PDF or is damaged.' }],
    ['random bytes', () => withDocument(random, () => 0), { name: 'InvalidPdfError' }],
    ['only a header', () => withDocument(classic.slice(0, 40), () => 0), { name: 'InvalidPdfError' }],
    ['encrypted, no password', () => withDocument(encrypted, () => 0), { name: 'PasswordRequiredError', message: 'Password required', incorrect: false }],
    ['encrypted, wrong password', () => withDocument(encrypted, () => 0, { password: 'nope' }), { name: 'PasswordRequiredError', message: 'Incorrect password', incorrect: true }],
    ['page beyond the document', () => withDocument(sample, (s) => s.page(5)), { message: 'PDFium: cannot load page 6' }],
    ['negative page', () => readPageObjects(sample, -1), { message: 'PDFium: cannot load page 0' }],
    ...([
      ['random bytes as PNG', random, 'image/png'],
      ['random bytes as JPEG', random, 'image/jpeg'],
      ['a PNG signature with nothing behind it', new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 1, 2]), 'image/png'],
      ['a PNG whose pixel data is damaged', encodePng(3, 3, 3, new Array(27).fill(9)).slice(0, 40), 'image/png'],
      ['a PNG declared as JPEG', encodePng(1, 1, 1, [0]), 'image/jpeg'],
    ] as const).map(([name, data, mime]): [string, () => Promise<unknown>, object] => [
      `undecodable image: ${name}`,
      async () => {
        const { images } = await readPageObjects(sample, 0);
        return replaceImageData(sample, 0, images[0].index, { bytes: data, mime });
      },
      { message: 'This image format could not be used.' },
    ]),
    ['image pixels of a text object', () => readImagePixels(sample, 0, 0), { message: 'Could not read this image.' }],
  ];
  test.each(cases)('%s', async (_name, run, expected) => {
    expect(await fail(run())).toMatchObject(expected);
  });

  test('damaged cross-reference table and truncated files are repaired, not hung on', async () => {
    const repaired = await withDocument(brokenXref(classic), (s) => s.pageCount);
    expect(repaired.result).toBe(2);
    // Cut before the cross-reference table: the engine rebuilds it from the objects it finds.
    const cut = classic.slice(0, Buffer.from(classic).lastIndexOf('xref'));
    expect((await withDocument(cut, (s) => s.pageCount)).result).toBe(2);
  });

  test('the right password opens an encrypted file', async () => {
    const state = await readSecurity(encrypted, 'open');
    expect(state).toMatchObject({ encrypted: true, revision: 6, ownerUnlocked: false });
  });
});

describe('scope memory', () => {
  test('readW of an empty string allocates nothing; alloc(0) reserves one byte', async () => {
    const m = await getPdfium();
    const mem = createScopeMemory(m);
    expect(mem.readW(() => 2)).toBe('');
    expect(mem.readA(() => 1)).toBe('');
    expect(mem.live).toBe(0);
    expect(mem.alloc(0)).toBeGreaterThan(0);
    const p = mem.wstr('سلام');
    expect(mem.readW((buf, len) => {
      if (buf) mem.u8.copyWithin(buf, p, p + len);
      return 10;
    })).toBe('سلام');
    mem.release();
    expect(mem.live).toBe(0);
  });

  test('a scope that throws releases its document, input and allocations', async () => {
    const m = await getPdfium();
    const big = new Uint8Array(2 * 1024 * 1024);
    big.set(classic);
    const round = async () => {
      for (let i = 0; i < 60; i++) {
        await expect(
          withDocument(big, (s) => {
            s.page(0);
            s.mem.alloc(1024 * 1024);
            throw new Error('boom');
          }),
        ).rejects.toThrow('boom');
        await expect(withDocument(big.subarray(0, 10), () => 0)).rejects.toThrow('not a valid PDF');
      }
    };
    await round(); // lets the heap reach its working size
    const heapSize = () => (m.pdfium as unknown as { HEAPU8: Uint8Array }).HEAPU8.length;
    const before = heapSize();
    await round();
    await round();
    // 120 leaked scopes would hold over 360 MB; the heap stays where it was.
    expect(heapSize()).toBe(before);
  });

  test('out of engine memory is reported and unwound', async () => {
    await expect(withDocument(sample, (s) => s.mem.alloc(3e9))).rejects.toThrow('PDFium: out of memory');
    expect((await withDocument(sample, (s) => s.pageCount)).result).toBe(2);
  });

  test('the input array is never changed and save returns a fresh document', async () => {
    const copy = sample.slice();
    const { result, bytes } = await withDocument(sample, (s) => s.pageCount, { save: true });
    expect(result).toBe(2);
    expect(sample).toEqual(copy);
    expect(bytes).not.toBe(sample);
    expect(qpdfCheck(bytes as Uint8Array)).toContain('No syntax or stream encoding errors');
  });
});

describe('page objects', () => {
  test('texts, images and paths of a page', async () => {
    const page = await readPageObjects(sample, 0);
    expect(page.paths).toBe(1);
    const [title, secret] = page.texts;
    expect(title).toMatchObject({ text: 'PUBLIC 1', fontName: 'Helvetica-Bold', fontSize: 20, color: '#FF0000', bold: true, italic: false });
    expect(title.origin[0]).toBeCloseTo(72, 1);
    expect(title.origin[1]).toBeCloseTo(700, 1);
    expect(secret).toMatchObject({ text: 'SECRET 1', fontName: 'Helvetica', fontSize: 14, color: '#000000', bold: false });
    expect(page.images).toHaveLength(1);
    expect(page.images[0]).toMatchObject({ pixelWidth: 2, pixelHeight: 2 });
    expect(page.images[0].bounds.map(Math.round)).toEqual([400, 600, 500, 700]);
  });

  test('delete and transform objects', async () => {
    const { images, texts } = await readPageObjects(sample, 0);
    const moved = await transformObjects(sample, 0, [images[0].index], [1, 0, 0, 1, -300, -500]);
    expect((await readPageObjects(moved, 0)).images[0].bounds.map(Math.round)).toEqual([100, 100, 200, 200]);
    const gone = await deleteObjects(sample, 0, [texts[1].index, images[0].index]);
    const after = await readPageObjects(gone, 0);
    expect(after.images).toHaveLength(0);
    expect(after.texts.map((t) => t.text)).toEqual(['PUBLIC 1']);
    expect(pdftotext(gone)).not.toContain('SECRET 1');
  });

  test('replaceObjectText accepts text the font can show and refuses the rest', async () => {
    const { texts } = await readPageObjects(sample, 0);
    const line = { indices: [texts[1].index, texts[0].index] };
    const edited = await replaceObjectText(sample, 0, line, 'HIDDEN  7 ');
    expect(edited).not.toBeNull();
    const text = pdftotext(edited as Uint8Array);
    expect(text).toContain('HIDDEN 7');
    expect(text).not.toContain('PUBLIC 1');
    const copy = sample.slice();
    expect(await replaceObjectText(sample, 0, { indices: [texts[1].index] }, 'SECRET 你好')).toBeNull();
    expect(sample).toEqual(copy);
    expect(await replaceObjectText(sample, 0, { indices: [] }, 'x')).toBeNull();
  });
});

describe('images', () => {
  async function imagePdf(png: Uint8Array): Promise<Uint8Array> {
    const doc = await PDFDocument.create();
    const page = doc.addPage([10, 10]);
    page.drawImage(await doc.embedPng(png), { x: 0, y: 0, width: 2, height: 2 });
    return doc.save();
  }
  const rgbaOf = (img: { rgba: Uint8Array }) => Array.from(img.rgba);

  test.each([
    ['grey', encodePng(2, 1, 1, [0, 200]), [0, 0, 0, 255, 200, 200, 200, 255]],
    ['rgb', encodePng(2, 1, 3, [255, 0, 0, 0, 0, 255]), [255, 0, 0, 255, 0, 0, 255, 255]],
    ['rgba', encodePng(2, 1, 4, [0, 255, 0, 255, 0, 0, 255, 0]), [0, 255, 0, 255, 0, 0, 255, 0]],
  ])('readImagePixels returns the pixels of a %s image', async (_kind, png, firstRow) => {
    const pdf = await imagePdf(png);
    const { images } = await readPageObjects(pdf, 0);
    const img = await readImagePixels(pdf, 0, images[0].index);
    expect([img.width, img.height]).toEqual([2, 2]);
    const row = rgbaOf(img).slice(0, 8);
    // A fully transparent pixel carries no colour worth comparing.
    if (row[7] === 0) expect([...row.slice(0, 4), row[7]]).toEqual([...firstRow.slice(0, 4), 0]);
    else expect(row).toEqual(firstRow);
  });

  // Rendered image bitmaps come out as BGRA; the other layouts the engine can hand back are
  // converted by the same code, checked here on rows with stride padding.
  test.each([
    [1, [10, 20, 99, 99, 30, 40, 99, 99], [10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255, 40, 40, 40, 255]],
    [2, [3, 2, 1, 6, 5, 4, 99, 99, 9, 8, 7, 12, 11, 10, 99, 99], [1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255]],
    [3, [3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 0, 12, 11, 10, 0], [1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255]],
    [4, [3, 2, 1, 50, 6, 5, 4, 60, 9, 8, 7, 70, 12, 11, 10, 80], [1, 2, 3, 50, 4, 5, 6, 60, 7, 8, 9, 70, 10, 11, 12, 80]],
  ])('bitmap format %i converts to RGBA', (format, rows, expected) => {
    const stride = rows.length / 2;
    const src = new Uint8Array([7, 7, ...rows]);
    expect(Array.from(bitmapToRgba(src, 2, 2, 2, stride, format) as Uint8Array)).toEqual(expected);
  });

  test('replaceImageData takes JPEG data', async () => {
    const { images } = await readPageObjects(sample, 0);
    const jpeg = jpegJs.encode({ width: 8, height: 6, data: Buffer.alloc(8 * 6 * 4, 128) }, 90).data;
    const out = await replaceImageData(sample, 0, images[0].index, { bytes: new Uint8Array(jpeg), mime: 'image/jpeg' });
    expect((await readPageObjects(out, 0)).images[0]).toMatchObject({ pixelWidth: 8, pixelHeight: 6 });
  });

  test('replaceImageData keeps the placement and changes the pixels', async () => {
    const { images } = await readPageObjects(sample, 0);
    const png = encodePng(4, 4, 3, new Array(48).fill(0).map((_, i) => (i % 3 === 1 ? 255 : 0)));
    const out = await replaceImageData(sample, 0, images[0].index, { bytes: png, mime: 'image/png' });
    const after = await readPageObjects(out, 0);
    expect(after.images[0]).toMatchObject({ pixelWidth: 4, pixelHeight: 4 });
    expect(after.images[0].bounds.map(Math.round)).toEqual([400, 600, 500, 700]);
    const pixels = await readImagePixels(out, 0, after.images[0].index);
    expect(Array.from(pixels.rgba.slice(0, 4))).toEqual([0, 255, 0, 255]);
    expect(qpdfCheck(out)).toContain('No syntax or stream encoding errors');
  });
});

describe('redaction', () => {
  test('removes the text under the marks and keeps the rest', async () => {
    const out = await applyRedactionMarks(sample, [
      { page: 0, rects: [[60, 390, 300, 420]], color: '#000000', overlayText: 'Removed' },
      { page: 1, rects: [[300, 420, 60, 390]], color: '#FF0000' },
    ]);
    const text = pdftotext(out);
    expect(text).not.toMatch(/SECRET [12]/);
    expect(text).toContain('PUBLIC 1');
    expect(text).toContain('PUBLIC 2');
    expect(qpdfCheck(out)).toContain('No syntax or stream encoding errors');
  });

  test('marks without rectangles give back the very same bytes', async () => {
    expect(await applyRedactionMarks(sample, [])).toBe(sample);
    expect(await applyRedactionMarks(sample, [{ page: 0, rects: [], color: '#000000' }])).toBe(sample);
  });
});

describe('encryption', () => {
  test('setEncryption writes AES-256 (R6) with the permission bits', async () => {
    const out = await setEncryption(sample, { userPassword: 'u1', ownerPassword: 'o1', permissions: 4 | 16 });
    const report = runTool('qpdf', ['--show-encryption', '--password=u1', '{file}'], out);
    expect(report).toContain('R = 6');
    expect(report).toContain('file encryption method: AESv3');
    expect(report).toMatch(/print low resolution: allowed/);
    expect(report).toMatch(/extract for any purpose: allowed/);
    expect(report).toMatch(/modify anything: not allowed/);
    expect(report).toMatch(/modify document assembly: not allowed/);
    expect(runTool('qpdf', ['--check', '--password=u1', '{file}'], out)).toContain('No syntax or stream encoding errors');
    expect(await fail(readSecurity(out))).toMatchObject({ message: 'Password required' });
    expect(await readSecurity(out, 'o1')).toMatchObject({ encrypted: true, revision: 6, ownerUnlocked: true });
  });

  test('only an owner password: opens without a password, restricted', async () => {
    const out = await setEncryption(sample, { ownerPassword: 'o1', permissions: 4 });
    const state = await readSecurity(out);
    expect(state).toMatchObject({ encrypted: true, revision: 6, ownerUnlocked: false });
    expect(state.permissions & 4).toBe(4);
    expect(state.permissions & 16).toBe(0);
  });

  test('no password at all is refused', async () => {
    expect(await fail(setEncryption(sample, { permissions: 3900 }))).toMatchObject({ message: 'A password is required.' });
  });

  test('removeEncryption needs the permissions password', async () => {
    const plain = await removeEncryption(encrypted, 'perm');
    expect(runTool('qpdf', ['--show-encryption', '{file}'], plain)).toContain('File is not encrypted');
    expect(await readSecurity(plain)).toMatchObject({ encrypted: false, revision: -1 });
    expect(pdftotext(plain)).toContain('SECRET 1');
    expect(await fail(removeEncryption(encrypted, 'open'))).toMatchObject({ message: 'Could not remove the password.' });
    expect(await fail(removeEncryption(encrypted, 'wrong'))).toMatchObject({ message: 'Incorrect password' });
  });
});

describe('matrices', () => {
  test('rectToMatrix maps one rectangle onto another', () => {
    expect(rectToMatrix([10, 10, 20, 30], [0, 0, 40, 10])).toEqual([4, 0, 0, 0.5, -40, -5]);
    expect(rectToMatrix([5, 5, 5, 5], [0, 0, 1, 1])[0]).toBe(1000000);
  });
  test.each([
    ['rotateCw', [0, 100], [0, -1, 1, 0]],
    ['rotateCcw', [100, 0], [0, 1, -1, 0]],
    ['flipH', [100, 0], [-1, 0, 0, 1]],
    ['flipV', [0, 100], [1, 0, 0, -1]],
  ] as const)('rotateFlipMatrix %s turns about the centre', (kind, translation, linear) => {
    const m = rotateFlipMatrix([0, 0, 100, 100], kind);
    expect(m.slice(0, 4)).toEqual(linear);
    expect(m.slice(4).map((v) => v + 0)).toEqual(translation);
  });

  test('a transform written by modifyDocument is read back by pdf-lib', async () => {
    const out = await modifyDocument(sample, (s) => s.m.FPDFPage_SetRotation(s.page(1), 1));
    const doc = await PDFDocument.load(out);
    expect(doc.getPage(1).getRotation().angle).toBe(90);
  });
});
