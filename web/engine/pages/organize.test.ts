import { beforeAll, describe, expect, test } from 'vitest';
import { PDFDocument, PDFName, degrees } from 'pdf-lib';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import jpegJs from 'jpeg-js';
import { blankLike, cropPages, extractPages, planPageMap, rebuildPages, rotatePages, splitDocument, MM, type PagePlan } from './organize';
import {
  deletePlan,
  dragOrder,
  extractedName,
  splitPartName,
  duplicatePlan,
  insertPlan,
  replacePlan,
  reversePlan,
  splitByCount,
  splitByStarts,
} from './plans';
import { encodePng, qpdfCheck, qpdfEncrypt, runTool, samplePdf } from '../pdfium/testkit';
import { isEncryptedError } from '../pdfium/errors';

let five: Uint8Array;
let other: Uint8Array;

beforeAll(async () => {
  five = await samplePdf({ pages: 5, title: 'Quarterly report' });
  other = await samplePdf({ pages: 2 });
});

/** Per page of the output: "P{n}" for a page showing "PUBLIC {n}", "" for an empty page. */
function pageLabels(bytes: Uint8Array): string[] {
  const pages = runTool('pdftotext', ['{file}', '-'], bytes).split('\f').slice(0, -1);
  return pages.map((t) => (/PUBLIC (\d+)/.exec(t)?.[1] ? `P${/PUBLIC (\d+)/.exec(t)?.[1]}` : ''));
}

/** Size and rotation of every page, read by pdfinfo. */
function pageInfo(bytes: Uint8Array): { size: string; rot: number }[] {
  const count = Number(/Pages:\s+(\d+)/.exec(runTool('pdfinfo', ['{file}'], bytes))?.[1]);
  const out = runTool('pdfinfo', ['-f', '1', '-l', String(count), '{file}'], bytes);
  const sizes = [...out.matchAll(/Page\s+\d+ size:\s+([\d.]+ x [\d.]+) pts/g)].map((m) => m[1]);
  const rots = [...out.matchAll(/Page\s+\d+ rot:\s+(\d+)/g)].map((m) => Number(m[1]));
  return sizes.map((size, i) => ({ size, rot: rots[i] }));
}

/** A page rendered in grey by pdftoppm at 10 dpi; `at` reads the pixel at fractions of width and height. */
function renderGray(bytes: Uint8Array, page: number) {
  const dir = mkdtempSync(join(tmpdir(), 'pagora-organize-'));
  try {
    writeFileSync(join(dir, 'in.pdf'), bytes);
    execFileSync('pdftoppm', ['-gray', '-r', '10', '-f', String(page), '-l', String(page), '-singlefile', join(dir, 'in.pdf'), join(dir, 'out')]);
    const pgm = readFileSync(join(dir, 'out.pgm'));
    const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.toString('latin1', 0, 40)) as RegExpExecArray;
    const [w, h] = [Number(header[1]), Number(header[2])];
    const data = pgm.subarray(header[0].length);
    return { w, h, at: (fx: number, fy: number) => data[Math.floor(fy * (h - 1)) * w + Math.floor(fx * (w - 1))] };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const valid = (bytes: Uint8Array) => expect(qpdfCheck(bytes)).toContain('No syntax or stream encoding errors');
const pages = (...n: number[]): PagePlan => n.map((p) => ({ kind: 'page', index: p - 1 }));

describe('rebuildPages', () => {
  const cases: [string, () => PagePlan, string[], [number, number][]][] = [
    ['reorder', () => pages(3, 1, 2, 4, 5), ['P3', 'P1', 'P2', 'P4', 'P5'], [[1, 2], [2, 3], [3, 1], [4, 4], [5, 5]]],
    ['delete', () => pages(1, 3, 4, 5), ['P1', 'P3', 'P4', 'P5'], [[1, 1], [3, 2], [4, 3], [5, 4]]],
    ['duplicate', () => pages(1, 2, 2, 3, 4, 5), ['P1', 'P2', 'P2', 'P3', 'P4', 'P5'], [[1, 1], [2, 2], [3, 4], [4, 5], [5, 6]]],
    ['blank page', () => [...pages(1), { kind: 'blank', width: 300, height: 400 }, ...pages(2, 3, 4, 5)], ['P1', '', 'P2', 'P3', 'P4', 'P5'], [[1, 1], [2, 3], [3, 4], [4, 5], [5, 6]]],
    ['external pages', () => [...pages(1), { kind: 'external', bytes: other, index: 1 }, { kind: 'external', bytes: other, index: 0 }], ['P1', 'P2', 'P1'], [[1, 1]]],
  ];
  test.each(cases)('%s', async (_name, plan, labels, map) => {
    const out = await rebuildPages(five, plan());
    valid(out);
    expect(pageLabels(out)).toEqual(labels);
    expect([...planPageMap(plan())].sort((a, b) => a[0] - b[0])).toEqual(map);
  });

  test('an image page is A4, landscape for a wide image, with the image scaled and centred', async () => {
    const jpeg = new Uint8Array(jpegJs.encode({ width: 40, height: 20, data: Buffer.alloc(40 * 20 * 4, 200) }, 80).data);
    const png = encodePng(10, 20, 3, new Array(600).fill(90));
    const out = await rebuildPages(five, [
      ...pages(1),
      { kind: 'image', bytes: jpeg, mime: 'image/jpeg' },
      { kind: 'image', bytes: png, mime: 'image/png' },
      { kind: 'image', bytes: png, mime: 'image/png', width: 100, height: 100 },
    ]);
    valid(out);
    expect(pageInfo(out).map((p) => p.size)).toEqual(['612 x 792', '841.89 x 595.28', '595.28 x 841.89', '100 x 100']);
    // Rendered independently: the wide image spans the landscape page's width and sits in the
    // middle of its height (white bands above and below); the tall one spans the portrait height.
    const wide = renderGray(out, 2);
    expect(wide.at(0.5, 0.05)).toBe(255);
    expect(wide.at(0.5, 0.95)).toBe(255);
    expect(wide.at(0.02, 0.5)).toBeLessThan(230);
    expect(wide.at(0.98, 0.5)).toBeLessThan(230);
    const tall = renderGray(out, 3);
    expect(tall.at(0.5, 0.02)).toBeLessThan(128);
    expect(tall.at(0.05, 0.5)).toBe(255);
  });

  test.each([
    ['an empty plan', (): PagePlan => [], 'A document needs at least one page.'],
    ['a page beyond the document', () => pages(1, 6), 'Page 6 does not exist.'],
    ['a negative index', () => pages(0), 'Page 0 does not exist.'],
    ['an unreadable other document', (): PagePlan => [{ kind: 'external', bytes: new Uint8Array(0), index: 0 }], 'The file is not a valid PDF or is damaged.'],
    ['a page beyond the other document', (): PagePlan => [{ kind: 'external', bytes: other, index: 2 }], 'Page 3 does not exist.'],
    ['an image that is not one', (): PagePlan => [{ kind: 'image', bytes: new Uint8Array([1, 2, 3]), mime: 'image/png' }], 'This image format could not be used.'],
  ])('refuses %s', async (_name, plan, message) => {
    await expect(rebuildPages(five, plan())).rejects.toThrow(message);
  });

  test('an encrypted document fails recognisably', async () => {
    const error = await rebuildPages(qpdfEncrypt(five, '', 'o'), pages(1)).catch((e) => e);
    expect(isEncryptedError(error)).toBe(true);
  });

  test('pages keep inherited attributes when they move', async () => {
    // Rotation inherited from the page-tree root.
    const doc = await PDFDocument.load(five);
    doc.catalog.Pages().set(PDFName.of('Rotate'), doc.context.obj(90));
    const bytes = await doc.save();
    const out = await rebuildPages(bytes, pages(5, 4, 3, 2, 1));
    expect(pageInfo(out).map((p) => p.rot)).toEqual([90, 90, 90, 90, 90]);
  });
});

describe('rotate and crop', () => {
  test('rotation is normalised into 0–359 and out-of-range pages are skipped', async () => {
    let bytes = five;
    for (let i = 0; i < 3; i++) bytes = await rotatePages(bytes, [0, 9], 90);
    expect(pageInfo(bytes)[0].rot).toBe(270);
    bytes = await rotatePages(bytes, [0], 90);
    expect(pageInfo(bytes)[0].rot).toBe(0);
    bytes = await rotatePages(bytes, [1, 2], -90);
    expect(pageInfo(bytes).map((p) => p.rot)).toEqual([0, 270, 270, 0, 0]);
    valid(bytes);
  });

  test('crops accumulate relative to the current crop box', async () => {
    const m = 10 * MM;
    let bytes = await cropPages(five, [0, 7], { top: m, right: m, bottom: m, left: m });
    bytes = await cropPages(bytes, [0], { top: 0, right: 0, bottom: 50, left: 20 });
    const doc = await PDFDocument.load(bytes);
    const box = doc.getPage(0).getCropBox();
    expect(box.x).toBeCloseTo(m + 20, 2);
    expect(box.y).toBeCloseTo(m + 50, 2);
    expect(box.width).toBeCloseTo(612 - 2 * m - 20, 2);
    expect(box.height).toBeCloseTo(792 - 2 * m - 50, 2);
    expect(doc.getPage(1).getCropBox()).toEqual({ x: 0, y: 0, width: 612, height: 792 });
    valid(bytes);
  });

  test('margins larger than the page change no page', async () => {
    const a4 = await rebuildPages(five, [{ kind: 'blank', width: 595.28, height: 841.89 }, ...pages(1)]);
    const attempt = cropPages(a4, [1, 0], { top: 290 * MM, right: 0, bottom: 10 * MM, left: 0 });
    await expect(attempt).rejects.toThrow('Margins are larger than the page.');
  });
});

describe('extract and split', () => {
  test('extractPages copies pages in the given order with the title', async () => {
    const out = await extractPages(five, [4, 1]);
    valid(out);
    expect(pageLabels(out)).toEqual(['P5', 'P2']);
    expect(runTool('pdfinfo', ['{file}'], out)).toMatch(/Title:\s+Quarterly report/);
    await expect(extractPages(five, [5])).rejects.toThrow('Page 6 does not exist.');
  });

  test('split by count, by starts and by overlapping ranges', async () => {
    const ten = await samplePdf({ pages: 10 });
    const byThree = splitByCount(10, 3) as number[][];
    const parts = await splitDocument(ten, byThree);
    expect(parts.map((p) => pageLabels(p).length)).toEqual([3, 3, 3, 1]);
    expect(pageLabels(parts[3])).toEqual(['P10']);
    expect(splitByCount(10, 0)).toBeNull();
    expect(splitByStarts(10, [4, 8, 8, 12])).toEqual([[0, 1, 2], [3, 4, 5, 6], [7, 8, 9]]);
    expect(splitByStarts(10, [])).toBeNull();
    const overlapping = await splitDocument(ten, [[0, 1, 2], [], [2, 3, 4]]);
    expect(overlapping.map(pageLabels)).toEqual([['P1', 'P2', 'P3'], ['P3', 'P4', 'P5']]);
  });
});

describe('document-level plans', () => {
  const order = (plan: PagePlan) => plan.map((e) => (e.kind === 'page' ? e.index + 1 : e.kind === 'external' ? `X${e.index + 1}` : e.kind));
  test('dragging', () => {
    expect(dragOrder(6, [2, 3], 2, 5)).toEqual([1, 4, 5, 2, 3, 6]);
    expect(dragOrder(6, [5], 5, 2)).toEqual([1, 5, 2, 3, 4, 6]);
    expect(dragOrder(6, [2, 3], 2, 3)).toBeNull();
    expect(dragOrder(6, [2], 2, 1)).toEqual([2, 1, 3, 4, 5, 6]);
    expect(dragOrder(3, [1], 1, 1)).toBeNull();
  });
  test('names of extracted and split documents', () => {
    expect(extractedName('Report.PDF')).toBe('Report - Extracted.pdf');
    expect(extractedName('notes.pdf.pdf')).toBe('notes.pdf - Extracted.pdf');
    expect([1, 4].map((i) => splitPartName('Report.pdf', i))).toEqual(['Report (1).pdf', 'Report (4).pdf']);
  });

  test('a blank page like page k follows its displayed size, A4 when unreadable', async () => {
    const turned = await rotatePages(five, [1], 90);
    expect(await blankLike(turned, 1)).toEqual({ kind: 'blank', width: 792, height: 612 });
    expect(await blankLike(new Uint8Array(0), 0)).toEqual({ kind: 'blank', width: 595.28, height: 841.89 });
  });

  test('delete, duplicate, reverse, insert, replace', () => {
    expect(order(deletePlan(3, [2]))).toEqual([1, 3]);
    expect(() => deletePlan(2, [1, 2])).toThrow('A document needs at least one page.');
    expect(order(duplicatePlan(3, [2]))).toEqual([1, 2, 2, 3]);
    expect([...planPageMap(duplicatePlan(3, [2]))]).toEqual([[1, 1], [2, 2], [3, 4]]);
    expect([...planPageMap(deletePlan(3, [2]))]).toEqual([[1, 1], [3, 2]]);
    expect(order(reversePlan(3))).toEqual([3, 2, 1]);
    expect(order(insertPlan(3, 0, [{ kind: 'blank', width: 1, height: 1 }]))).toEqual(['blank', 1, 2, 3]);
    expect(order(insertPlan(3, 2, [{ kind: 'blank', width: 1, height: 1 }]))).toEqual([1, 2, 'blank', 3]);
    expect(order(replacePlan(5, [4, 2], other, 2))).toEqual([1, 'X1', 'X2', 3, 5]);
  });
});

test('rotation written by a foreign writer is read before turning further', async () => {
  const doc = await PDFDocument.load(five);
  doc.getPage(0).setRotation(degrees(-90));
  const out = await rotatePages(await doc.save(), [0], 90);
  expect(pageInfo(out)[0].rot).toBe(0);
});
