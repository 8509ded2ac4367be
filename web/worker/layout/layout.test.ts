import { beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { configureJobWorker, runJob } from '../../engine/jobs/client';
import { testWorkerHost } from '../../engine/jobs/testWorker';
import { configurePdfiumForNode } from '../../engine/pdfium/nodeLoader';
import { jobs } from '../jobs';
import { encodePng, qpdfEncrypt, samplePdf } from '../../engine/pdfium/testkit';
import { parsePopplerWords, wordAgreement } from './agreement';
import { analyseDocument, isScannedPage, pageText, scanResolution } from './analyse';
import type { Block, DocumentLayout, PageLayout, Table } from './types';
import { corpusFile } from '../../../tests/lib/corpus.mjs';
import { documentTextJob } from '../jobs/documentText.contract';
import { layoutJob } from '../jobs/layout.contract';

const FIXTURES = join(process.cwd(), 'tests/fixtures/layout');
const fixture = (name: string) => new Uint8Array(readFileSync(join(FIXTURES, name)));
const corpus = corpusFile;

const analyse = analyseDocument;

const blocks = (page: PageLayout): Block[] => page.items.flatMap((i) => (i.type === 'block' ? [i.block] : []));
const tables = (page: PageLayout): Table[] => page.items.flatMap((i) => (i.type === 'table' ? [i.table] : []));

beforeAll(() => {
  configurePdfiumForNode();
});

describe('structure of small documents', () => {
  it('reads a two-column page column by column: the left first, the right first when Arabic', async () => {
    const { pages } = await analyse(fixture('two-columns.pdf'));
    const heads = (page: PageLayout) => blocks(page).map((b) => b.text.slice(0, b.text.indexOf(':')));
    expect(heads(pages[0])).toEqual(['Column 1', 'Column 1', 'Column 1', 'Column 2', 'Column 2']);
    expect(heads(pages[1])).toEqual(['عمود 1', 'عمود 1', 'عمود 1', 'عمود 2', 'عمود 2']);
    // Arabic lines at ordinary leading still make whole paragraphs, set flush right.
    expect(blocks(pages[1]).every((b) => b.lines.length >= 4 && b.dir === 'rtl' && b.align === 'right')).toBe(true);
    expect(tables(pages[0])).toEqual([]);
  });

  it('reads a right-to-left table into rows from the right, numbers in their own order', async () => {
    const [page] = (await analyse(fixture('rtl-table.pdf'))).pages;
    const [table] = tables(page);
    expect(table.rows.map((row) => row.map((c) => c.text))).toEqual([
      ['المدينة', 'السكان', 'المساحة'],
      ['القاهرة', '٢٢٠٠٠٠٠٠', '٣٠٨٥'],
      ['الإسكندرية', '٥٢٠٠٠٠٠', '٢٣٠٠'],
      ['أسوان', '١٥٠٠٠٠٠', '٦٧٩'],
    ]);
    // Column left edges from the left of the page: area, population, city.
    expect(table.colX.length).toBe(3);
    expect(table.colX[0]).toBeLessThan(table.colX[1]);
    expect(table.rows[0][0].box.x).toBeGreaterThan(table.colX[2] - 1);
    // Caption above, source below, in reading order around the table.
    expect(page.items.map((i) => i.type)).toEqual(['block', 'table', 'block']);
  });

  it('finds list items by their markers, Arabic-Indic digits included', async () => {
    const [page] = (await analyse(fixture('lists.pdf'))).pages;
    const items = blocks(page).filter((b) => b.kind === 'listItem');
    expect(items.map((b) => [b.list!.marker, b.list!.ordered])).toEqual([
      ['١.', true],
      ['٢.', true],
      ['٣-', true],
      ['1.', true],
      ['(a)', true],
      ['iv)', true],
      ['•', false],
    ]);
    expect(items[0].text).toBe('١. مراجعة الخطة السنوية');
  });

  it('assigns heading levels by size, and one level below them to short bold lines', async () => {
    const layout = await analyse(fixture('headings.pdf'));
    expect(layout.bodySize).toBe(11);
    const found = blocks(layout.pages[0]).map((b) => [b.text, b.kind, b.level ?? null]);
    expect(found.filter(([, kind]) => kind === 'heading')).toEqual([
      ['Annual Report', 'heading', 1],
      ['Operations', 'heading', 2],
      ['Dredging', 'heading', 3],
      ['Channel depth', 'heading', 3], // 13.5 rounds to 14
      ['Results', 'heading', 3],
    ]);
    expect(found.find(([text]) => text === 'Results:')).toEqual(['Results:', 'paragraph', null]);
  });

  it('places a picture between the paragraphs around it, with its data only when asked', async () => {
    const bytes = fixture('picture.pdf');
    const [page] = (await analyse(bytes, { images: 'data' })).pages;
    expect(page.items.map((i) => i.type)).toEqual(['block', 'image', 'block']);
    const image = page.items[1].type === 'image' ? page.items[1].image : null;
    expect(image).toMatchObject({ pixelWidth: 300, pixelHeight: 150, mime: 'image/png' });
    expect(image!.box.w).toBeCloseTo(200, 0);
    expect([...image!.data!.subarray(0, 4)]).toEqual([0x89, 0x50, 0x4e, 0x47]);
    expect(page.imageCoverage).toBeCloseTo((200 * 100) / (612 * 792), 3);

    const [bounds] = (await analyse(bytes)).pages;
    expect(bounds.items[1]).toMatchObject({ type: 'image', image: { pixelWidth: 300 } });
    expect((bounds.items[1] as { image: { data?: unknown } }).image.data).toBeUndefined();
    const [none] = (await analyse(bytes, { images: 'none' })).pages;
    expect(none.items.map((i) => i.type)).toEqual(['block', 'block']);
    expect(none.imageCoverage).toBe(0);
  });

  it('reads lines mixing Arabic and Latin in reading order', async () => {
    const [page] = (await analyse(fixture('mixed.pdf'))).pages;
    expect(page.lines.map((l) => [l.text, l.dir])).toEqual([
      ['فاتورة رقم 2024 للعميل Acme', 'rtl'],
      ['The word كتاب means book', 'ltr'],
    ]);
    expect(page.lines[0].words.map((w) => w.text)).toEqual(['فاتورة', 'رقم', '2024', 'للعميل', 'Acme']);
  });

  it('reads a report: heading, paragraphs, a five-column table and the page number', async () => {
    const { pages } = await analyse(fixture('report.pdf'));
    const [page] = pages;
    expect(blocks(page)[0]).toMatchObject({ kind: 'heading', level: 1, text: 'Section 1: Harbour operations', bold: true });
    const [table] = tables(page);
    expect(table.rows.length).toBe(13);
    expect(table.rows[0].map((c) => c.text)).toEqual(['Berth', 'Vessels', 'Tonnage', 'Delay (h)', 'Status']);
    expect(table.rows[2].map((c) => c.text)).toEqual(['B-1', '4', '1313', '0.7', 'open']);
    const text = pageText(page);
    expect(text.startsWith('Section 1: Harbour operations\n\nthe met to plans')).toBe(true);
    expect(text).toContain('Berth\tVessels\tTonnage\tDelay (h)\tStatus\nB-0\t3\t1200\t0.0\tclosed\n');
    expect(text.endsWith('\n\nPage 1')).toBe(true);
  });
});

describe('Arabic from real-world files', () => {
  it('reads presentation forms drawn in visual order as base letters in reading order', async () => {
    const [page] = (await analyse(fixture('visual-order.pdf'))).pages;
    // One text run; justified words drawn from the left; glyph by glyph from the left; glyph by
    // glyph from the right with gaps for spaces.
    expect(page.lines.map((l) => l.text)).toEqual(['الكتاب على الطاولة', 'لا تنسى المفتاح في الباب', 'جمال الطبيعة في الجبال', 'مدينة السلام الجميلة']);
    expect(page.lines.every((l) => l.dir === 'rtl')).toBe(true);
    expect(page.lines[0].words.map((w) => w.text)).toEqual(['الكتاب', 'على', 'الطاولة']);
    // The first word read is the one at the right.
    expect(page.lines[0].words[0].box.x).toBeGreaterThan(page.lines[0].words[2].box.x);
  });

  it('reads the Arabic corpus file with its real sizes, not the unscaled font size', async () => {
    const [page] = (await analyse(new Uint8Array(readFileSync(corpus('ArabicCIDTrueType.pdf'))))).pages;
    expect(page.lines.length).toBeGreaterThan(3);
    for (const line of page.lines) {
      expect(line.text).toBe('انواع الخطوط العربية');
      expect(line.size).toBeGreaterThan(20);
    }
  });
});

describe('options, progress and failures', () => {
  it('analyses the requested pages in order with progress, dropping pages outside the document', async () => {
    const progress: [number, number][] = [];
    const layout = await analyse(fixture('report.pdf'), { pages: [2, 0, 7, -1], onProgress: (d, t) => progress.push([d, t]) });
    expect(layout.pages.map((p) => p.index)).toEqual([2, 0]);
    expect(progress).toEqual([
      [1, 2],
      [2, 2],
    ]);
  });

  it('stops before the next page when cancelled, with the cancellation error', async () => {
    const controller = new AbortController();
    const error = await analyse(fixture('report.pdf'), { signal: controller.signal, onProgress: () => controller.abort() }).catch((e: Error) => e);
    expect(error).toMatchObject({ name: 'AbortError', message: 'Cancelled' });
  });

  it('fails with the engine errors for passwords and damaged files', async () => {
    const locked = qpdfEncrypt(fixture('report.pdf'), 'open', 'owner');
    await expect(analyse(locked)).rejects.toMatchObject({ name: 'PasswordRequiredError', message: 'Password required' });
    await expect(analyse(locked, { password: 'wrong' })).rejects.toMatchObject({ message: 'Incorrect password' });
    expect((await analyse(locked, { password: 'open', pages: [0] })).pages[0].lines.length).toBeGreaterThan(5);
    await expect(analyse(new Uint8Array([1, 2, 3]))).rejects.toMatchObject({ name: 'InvalidPdfError' });
  });

  it('gives an empty page no lines and body size 11, and tells scanned pages by text and coverage', async () => {
    const doc = await PDFDocument.create();
    doc.addPage([612, 792]);
    const empty = await analyse(await doc.save());
    expect(empty).toMatchObject({ bodySize: 11, pages: [{ lines: [], items: [], charCount: 0, imageCoverage: 0 }] });

    // A picture over 60 % of the page with 10 characters is a scan; with 25 characters it is not.
    const scan = async (text: string) => {
      const d = await PDFDocument.create();
      const page = d.addPage([612, 792]);
      const image = await d.embedPng(encodePng(2, 2, 3, [0, 0, 0, 50, 50, 50, 100, 100, 100, 200, 200, 200]));
      page.drawImage(image, { x: 0, y: 0, width: 612, height: 792 * 0.6 });
      page.drawText(text, { x: 20, y: 700, size: 12, font: await d.embedFont(StandardFonts.Helvetica) });
      return (await analyse(await d.save())).pages[0];
    };
    const ten = await scan('ABCDEFGHIJ');
    expect(ten.charCount).toBe(10);
    expect(isScannedPage(ten)).toBe(true);
    expect(isScannedPage(await scan('ABCDEFGHIJKLMNOPQRSTUVWXY'))).toBe(false);
  });

  it('finds pictures inside form objects where they are drawn', async () => {
    const inner = await PDFDocument.load(await samplePdf());
    const outer = await PDFDocument.create();
    const [embedded] = await outer.embedPages([inner.getPage(0)]);
    outer.addPage([612, 792]).drawPage(embedded, { x: 100, y: 50, xScale: 0.5, yScale: 0.5 });
    const [page] = (await analyse(await outer.save())).pages;
    const images = page.items.flatMap((i) => (i.type === 'image' ? [i.image] : []));
    // The sample's picture: 100 × 100 at (400, 600), here halved and moved by (100, 50).
    expect(images).toHaveLength(1);
    expect(images[0].box.x).toBeCloseTo(100 + 400 * 0.5, 0);
    expect(images[0].box.w).toBeCloseTo(50, 0);
    expect(images[0].box.y).toBeCloseTo(792 - (50 + 700 * 0.5), 0);
  });

  it('computes the scan resolution from pictures wider than 50 points', () => {
    expect(scanResolution([{ box: { x: 0, y: 0, w: 612, h: 792 }, pixelWidth: 2550 }, { box: { x: 0, y: 0, w: 40, h: 40 }, pixelWidth: 4000 }])).toBe(300);
    expect(scanResolution([{ box: { x: 0, y: 0, w: 50, h: 50 }, pixelWidth: 600 }])).toBeNull();
  });
});

describe('as worker jobs', () => {
  it('documentText gives each page its text with progress; layout gives the structure and picture data', async () => {
    configureJobWorker(testWorkerHost(jobs));
    try {
      const seen: string[] = [];
      const texts = await runJob(documentTextJob, [fixture('report.pdf'), [1, 2]], {
        onProgress: (done, total) => seen.push(`${done}/${total}`),
      });
      expect(seen).toEqual(['1/2', '2/2']);
      expect(texts.map((t) => t.index)).toEqual([1, 2]);
      expect(texts[0].text.startsWith('Section 2: Harbour operations\n\n')).toBe(true);

      const layout = await runJob(layoutJob, [fixture('picture.pdf'), { images: 'data' }]);
      const image = layout.pages[0].items.find((i) => i.type === 'image');
      expect(image?.type === 'image' && image.image.data instanceof Uint8Array && image.image.mime).toBe('image/png');
    } finally {
      configureJobWorker(null);
    }
  });
});

describe('agreement with poppler on real-looking documents', () => {
  const poppler = (file: string) => parsePopplerWords(execFileSync('pdftotext', ['-bbox-layout', file, '-'], { maxBuffer: 1 << 26 }).toString());
  const agreement = (layout: DocumentLayout, file: string) => {
    const a = wordAgreement(layout, poppler(file));
    return { share: a.matched / a.words, words: a.words, missing: a.missing.slice(0, 10) };
  };

  it.each(['report.pdf', 'two-columns.pdf', 'rtl-table.pdf', 'lists.pdf', 'mixed.pdf', 'headings.pdf'])('%s: every word on the same line', async (name) => {
    const file = join(FIXTURES, name);
    const result = agreement(await analyse(fixture(name), { images: 'none' }), file);
    expect(result.words).toBeGreaterThan(8);
    expect(result.missing).toEqual([]);
  });

  // Corpus files from other programs. poppler splits sub- and superscripts ("T45", "Gal∗") into
  // words of their own where the layout keeps them with their word, which costs a few per cent.
  it.each([
    ['tracemonkey.pdf', 0.975],
    ['160F-2019.pdf', 0.99],
    ['ArabicCIDTrueType.pdf', 1],
    ['paragraph_and_link.pdf', 1],
  ])('%s: at least %s of the words', async (name, share) => {
    const file = corpus(name);
    const result = agreement(await analyse(new Uint8Array(readFileSync(file)), { images: 'none' }), file);
    expect(result.share, JSON.stringify(result.missing)).toBeGreaterThanOrEqual(share);
  });
});
