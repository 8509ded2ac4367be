import { describe, expect, test } from 'vitest';
import { PDFDocument, PDFName, PDFRawStream, degrees } from 'pdf-lib';
import { byteColorToHex, colorOperator, formatNumber, hexToRgb, rgbToHex } from './format';
import { createBlankPdf } from './blank';
import {
  canEncode,
  countPages,
  frameOf,
  loadForEdit,
  pageContents,
  pageSizeOf,
  parseRef,
  saveEdited,
  setPageContents,
  standardFont,
} from './helpers';
import { isEncryptedError } from '../pdfium/errors';
import { qpdfCheck, qpdfEncrypt, runTool, samplePdf } from '../pdfium/testkit';

describe('number and colour conventions', () => {
  test.each([
    [0.0000001, '0'],
    [-0.0000001, '0'],
    [0, '0'],
    [1.5, '1.5'],
    [2.0, '2'],
    [0.33333, '0.333'],
    [-0.33333, '-0.333'],
    [-12.5, '-12.5'],
    [0.0004, '0'],
    [0.9996, '1'],
    [841.89, '841.89'],
    [100000.1234, '100000.123'],
    [Number.NaN, '0'],
  ])('formatNumber(%s) = %s', (value, text) => {
    expect(formatNumber(value)).toBe(text);
  });

  test('colour conversions', () => {
    expect(hexToRgb('#FF8000')).toEqual([1, 128 / 255, 0]);
    expect(hexToRgb('ff8000')).toEqual([1, 128 / 255, 0]);
    for (const bad of ['#FFF', 'red', '#GG0000', '']) expect(hexToRgb(bad)).toEqual([0, 0, 0]);
    expect(rgbToHex([1, 0.5, 0])).toBe('#FF8000');
    expect(rgbToHex([2, -1, 0.2])).toBe('#FF0033');
    expect(rgbToHex([255, 128, 0], 255)).toBe('#FF8000');
    expect(rgbToHex([1, 0])).toBeNull();
    expect(byteColorToHex(300, -5, 10)).toBe('#FF000A');
    expect(colorOperator('#FF8000', 'fill')).toBe('1 0.502 0 rg');
    expect(colorOperator('#000000', 'stroke')).toBe('0 0 0 RG');
  });
});

describe('blank documents', () => {
  test('one A4 page, byte for byte', () => {
    const text = Buffer.from(createBlankPdf()).toString('latin1');
    const objects =
      '1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n' +
      '2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n' +
      '3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << >> >>\nendobj\n' +
      '4 0 obj\n<< /Title (Untitled) /Producer (pagora) >>\nendobj\n';
    const head = '%PDF-1.7\n%\u00e2\u00e3\u00cf\u00d3\n';
    const offsets = [0, 1, 2, 3].map((i) => head.length + objects.indexOf(`${i + 1} 0 obj`));
    const xref = head.length + objects.length;
    expect(text).toBe(
      head +
        objects +
        'xref\n0 5\n0000000000 65535 f \n' +
        offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('') +
        `trailer\n<< /Size 5 /Root 1 0 R /Info 4 0 R >>\nstartxref\n${xref}\n%%EOF\n`,
    );
  });

  test('createBlankPdf(0) is a valid one-page A4 document', () => {
    const pdf = createBlankPdf(0);
    expect(qpdfCheck(pdf)).toContain('No syntax or stream encoding errors');
    const info = runTool('pdfinfo', ['{file}'], pdf);
    expect(info).toMatch(/Pages:\s+1\n/);
    expect(info).toMatch(/Page size:\s+595.28 x 841.89 pts \(A4\)/);
    expect(info).toMatch(/Producer:\s+pagora/);
  });

  test('several Letter pages, a title that needs escaping and an Arabic title', () => {
    const pdf = createBlankPdf(3.7, 'Letter', 'Q3 (draft) \\ notes');
    expect(qpdfCheck(pdf)).toContain('No syntax or stream encoding errors');
    const info = runTool('pdfinfo', ['{file}'], pdf);
    expect(info).toMatch(/Pages:\s+3\n/);
    expect(info).toMatch(/Page size:\s+612 x 792 pts \(letter\)/);
    expect(info).toMatch(/Title:\s+Q3 \(draft\) \\ notes\n/);
    expect(runTool('pdfinfo', ['{file}'], createBlankPdf(1, 'A4', 'مستند جديد'))).toContain('مستند جديد');
  });
});

describe('object-writer helpers', () => {
  test('loadForEdit refuses encrypted and damaged input recognisably, keeps the document information', async () => {
    const sample = await samplePdf({ title: 'Report' });
    const encrypted = qpdfEncrypt(sample, '', 'owner');
    const error = await loadForEdit(encrypted).catch((e) => e);
    expect(isEncryptedError(error)).toBe(true);
    await expect(loadForEdit(new Uint8Array([1, 2, 3]))).rejects.toMatchObject({ name: 'InvalidPdfError' });
    const original = await PDFDocument.load(sample, { updateMetadata: false });
    const producer = original.getProducer();
    const out = await saveEdited(await loadForEdit(sample));
    const again = await PDFDocument.load(out, { updateMetadata: false });
    expect(again.getProducer()).toBe(producer);
    expect(again.getModificationDate()?.getTime()).toBe(original.getModificationDate()?.getTime());
    expect(qpdfCheck(out)).toContain('No syntax or stream encoding errors');
  });

  test('standard fonts are embedded once and know what they can encode', async () => {
    const doc = await PDFDocument.create();
    const a = await standardFont(doc);
    expect(await standardFont(doc)).toBe(a);
    expect(await standardFont(doc, true)).not.toBe(a);
    expect(canEncode(a, 'Hello, world – €')).toBe(true);
    expect(canEncode(a, 'مرحبا')).toBe(false);
  });

  test('page contents as a list, and replaced', async () => {
    const doc = await PDFDocument.load(await samplePdf());
    const page = doc.getPage(0);
    const before = pageContents(page);
    expect(before.length).toBeGreaterThan(0);
    const extra = doc.context.flateStream('0 0 1 rg 10 10 5 5 re f');
    setPageContents(page, [...before, extra]);
    expect(pageContents(page)).toHaveLength(before.length + 1);
    setPageContents(page, [extra]);
    expect(page.node.get(PDFName.of('Contents'))?.toString()).toMatch(/^\d+ 0 R$/);
    const raw = pageContents(page)[0] as PDFRawStream;
    expect(raw).toBe(extra);
  });

  test.each([
    ['12R0', '12 0 R'],
    ['7R', '7 0 R'],
    ['7R3', '7 3 R'],
    ['R7', undefined],
    ['7 0 R', undefined],
    ['', undefined],
  ])('parseRef(%j)', (text, ref) => {
    expect(parseRef(text)?.toString()).toBe(ref);
  });

  test('page size follows the crop box and the rotation; page count', async () => {
    const doc = await PDFDocument.create();
    doc.addPage([600, 800]);
    doc.addPage([600, 800]).setRotation(degrees(90));
    const cropped = doc.addPage([600, 800]);
    cropped.setCropBox(100, 100, 300, 200);
    cropped.setRotation(degrees(-90));
    const bytes = await doc.save();
    expect(await pageSizeOf(bytes, 0)).toEqual({ width: 600, height: 800 });
    expect(await pageSizeOf(bytes, 1)).toEqual({ width: 800, height: 600 });
    expect(await pageSizeOf(bytes, 2)).toEqual({ width: 200, height: 300 });
    await expect(pageSizeOf(bytes, 3)).rejects.toThrow('Page 4 does not exist.');
    expect(await countPages(bytes)).toBe(3);
    expect(isEncryptedError(await countPages(qpdfEncrypt(bytes, 'u', 'o')).catch((e) => e))).toBe(true);
  });

  test.each([
    [0, 100, 200, [1, 0, 0, 1, 10, 20]],
    [90, 200, 100, [0, 1, -1, 0, 110, 20]],
    [180, 100, 200, [-1, 0, 0, -1, 110, 220]],
    [270, 200, 100, [0, -1, 1, 0, 10, 220]],
    [-90, 200, 100, [0, -1, 1, 0, 10, 220]],
    [450, 200, 100, [0, 1, -1, 0, 110, 20]],
  ])('page frame at rotation %i', (rotation, width, height, matrix) => {
    const frame = frameOf({ x: 10, y: 20, width: 100, height: 200 }, rotation);
    expect(frame.width).toBe(width);
    expect(frame.height).toBe(height);
    expect(frame.matrix.map((v) => v + 0)).toEqual(matrix);
  });
});
