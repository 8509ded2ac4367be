import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { existsSync, readFileSync } from 'node:fs';
import { PDFDocument } from 'pdf-lib';
import { drawRecordTexts, importAnnotations, readAnnotationExtras, writeAnnotations, type AnnotationRecord, type TextRasterizer } from '../../engine/annotations';
import { readRawAnnotations } from '../../engine/annotations/testkit';
import { configureJobWorker, runJob } from '../../engine/jobs/client';
import { testWorkerHost } from '../../engine/jobs/testWorker';
import { isEncryptedError } from '../../engine/pdfium/errors';
import { encodePng, qpdfCheck, qpdfEncrypt, samplePdf } from '../../engine/pdfium/testkit';
import { importAnnotationsJob } from './importAnnotations.contract';
import { isEncryptedJob } from './isEncrypted.contract';
import { writeAnnotationsJob } from './writeAnnotations.contract';
import { jobs } from '.';

beforeAll(() => configureJobWorker(testWorkerHost(jobs)));
afterAll(() => configureJobWorker(null));

function record(kind: string, extra: Record<string, unknown>): AnnotationRecord {
  const at = Date.UTC(2026, 0, 5, 9, 30, 0);
  return { id: `an_${kind}_${Object.keys(extra).length}`, page: 1, kind, author: 'Rana', contents: `A ${kind}`, created: at, modified: at, color: '#0A84FF', opacity: 1, replies: [], ...extra } as unknown as AnnotationRecord;
}

/** A rasteriser whose picture differs with the text, so a text answered with another's picture shows. */
const asked: string[] = [];
const raster: TextRasterizer = async (text) => {
  asked.push(text);
  const width = 1 + [...text].length;
  return { png: encodePng(width, 1, 3, new Array(width * 3).fill(text.length % 256)), width: width * 10, height: 10 };
};

const CORPUS = ['../shared/corpus/real-world', '../../shared/corpus/real-world'].find((dir) => existsSync(dir)) ?? '../shared/corpus/real-world';
const corpus = (name: string) => new Uint8Array(readFileSync(`${CORPUS}/${name}`));

describe('comments read and written in the processing worker', () => {
  test('texts drawn on this thread give the same file as a write with the rasteriser at hand', async () => {
    const records = [
      record('text', { rect: [72, 100, 252, 140], fontSize: 12, fill: null, border: false, contents: 'Hello' }),
      record('text', { rect: [72, 200, 252, 240], fontSize: 12, fill: '#FFFFFF', border: true, contents: 'مرحبا بالعالم' }),
      record('stamp', { rect: [300, 300, 450, 348], stamp: { type: 'preset', label: '١٢٣' } }),
      record('stamp', { rect: [100, 400, 140, 440], stamp: { type: 'sticker', emoji: '✅' } }),
      record('highlight', { quads: [72, 720, 300, 720, 72, 706, 300, 706] }),
    ];
    const bytes = await samplePdf({ pages: 1 });
    const here = await writeAnnotations(bytes, records, raster);
    asked.length = 0;
    const texts = await drawRecordTexts(records, raster);
    // Only what Helvetica cannot encode is drawn, once each.
    expect(asked).toEqual(['مرحبا بالعالم', '١٢٣', '✅']);
    const there = await runJob(writeAnnotationsJob, [bytes, records, texts]);
    expect(Buffer.from(there).equals(Buffer.from(here))).toBe(true);
    expect(qpdfCheck(there)).toContain('No syntax or stream encoding errors');
  });

  test.each([
    ['an encrypted document', async () => qpdfEncrypt(await samplePdf({ pages: 1 }), '', 'owner'), true, isEncryptedError],
    ['a plain document', () => samplePdf({ pages: 1 }), false, null],
    ['bytes that are no PDF', async () => new Uint8Array(300).fill(65), false, (e: unknown) => (e as Error).name === 'InvalidPdfError'],
  ])('%s: the encryption check and the write fail as the writer does on this thread', async (_, make, encrypted, failure) => {
    const bytes = await make();
    expect(await runJob(isEncryptedJob, [bytes])).toBe(encrypted);
    const written = runJob(writeAnnotationsJob, [bytes, [record('note', { rect: [10, 10, 32, 32] })], []]);
    // The session tells an encrypted document by its error, which keeps its message across the boundary.
    if (failure) await expect(written).rejects.toSatisfy(failure);
    else expect((await PDFDocument.load(await written)).getPage(0).node.Annots()?.size()).toBe(1);
  });

  test('the annotations a file holds are imported as on this thread, and left alone in a signed one', async () => {
    const bytes = corpus('annotation-square-circle.pdf');
    const raw = await readRawAnnotations(bytes);
    const imported = await runJob(importAnnotationsJob, [bytes, raw]);
    const extras = readAnnotationExtras(await PDFDocument.load(bytes));
    const here = raw.flatMap((annots, k) => importAnnotations(annots, k + 1, { extras }).records);
    expect(here.length).toBeGreaterThan(0);
    // Records carry the time of the import where the file has none; everything else must agree.
    const untimed = (records: AnnotationRecord[]) => records.map((r) => ({ ...r, created: 0, modified: 0 }));
    expect(untimed(imported!.records)).toEqual(untimed(here));
    expect((await readRawAnnotations(imported!.base)).flat().filter((a) => a.subtype === 'Square' || a.subtype === 'Circle')).toEqual([]);
    expect(qpdfCheck(imported!.base)).toContain('No syntax or stream encoding errors');

    const signed = corpus('signed_verified.pdf');
    expect(await runJob(importAnnotationsJob, [signed, await readRawAnnotations(signed)])).toBeNull();
  });
});
