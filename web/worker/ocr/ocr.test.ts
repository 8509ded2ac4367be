import { beforeAll, describe, expect, it } from 'vitest';
import { inflateSync } from 'node:zlib';
import { PDFDocument, PDFName, PDFRawStream, StandardFonts, concatTransformationMatrix, degrees } from 'pdf-lib';
import { configureJobWorker, runJob } from '../../engine/jobs/client';
import { testWorkerHost } from '../../engine/jobs/testWorker';
import { isEncryptedError } from '../../engine/pdfium/errors';
import { configurePdfiumForNode } from '../../engine/pdfium/nodeLoader';
import { encodePng, qpdfCheck, qpdfEncrypt, runTool } from '../../engine/pdfium/testkit';
import type { FaceKey } from '../../engine/text/fontSet';
import { faceBytes } from '../../engine/text/testkit';
import { analyseDocument } from '../layout/analyse';
import { jobs } from '../jobs';
import { renderOnePage } from '../render';
import { enginePng } from './pageImage';
import { lineColors, pictureRegions } from './pixels';
import { looksScanned } from '../jobs/scanInfo.contract';
import type { ApplyOcrOptions, OcrLine, OcrWord, RecognisedPage } from './types';
import { linesToWrite, wordScaling, writeOcr } from './write';
import { applyOcrJob } from '../jobs/applyOcr.contract';
import { ocrImageJob } from '../jobs/ocrImage.contract';
import { scanInfoJob } from '../jobs/scanInfo.contract';

const fonts = async (key: FaceKey) => faceBytes(key);

beforeAll(() => configurePdfiumForNode());

// ------------------------------------------------------------------ fixtures

const W = 612;
const H = 792;

interface Paint {
  x: number;
  y: number;
  w: number;
  h: number;
  rgb: [number, number, number];
}

/** An RGB image of the given size: a paper colour with painted rectangles (pixel coordinates, top-left origin). */
function paperImage(width: number, height: number, paper: [number, number, number], paints: Paint[] = []): Uint8Array {
  const px = new Uint8Array(width * height * 3);
  for (let i = 0; i < width * height; i++) px.set(paper, i * 3);
  for (const p of paints) {
    for (let y = p.y; y < Math.min(height, p.y + p.h); y++) for (let x = p.x; x < Math.min(width, p.x + p.w); x++) px.set(p.rgb, (y * width + x) * 3);
  }
  return px;
}

/**
 * A page that is one scanned picture covering the whole page, at one pixel per point: yellowish
 * paper, a dark photograph block, and dark-grey bars where the text lines are.
 */
async function scannedPdf(options: { rotate?: number; paper?: [number, number, number]; leftover?: boolean } = {}): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  // Text lines as glyph-like strokes of dark-grey ink, and a photograph.
  const strokes = (x: number, y: number, w: number, h: number): Paint[] =>
    Array.from({ length: Math.floor(w / 6) }, (_, i) => ({ x: x + i * 6, y: y + 3, w: 2, h: h - 6, rgb: [60, 60, 60] }));
  const paints: Paint[] = [...strokes(72, 100, 120, 20), ...strokes(420, 200, 120, 24), { x: 100, y: 400, w: 240, h: 180, rgb: [30, 90, 160] }];
  const quarter = (options.rotate ?? 0) % 180 === 90;
  const image = await doc.embedPng(encodePng(W, H, 3, paperImage(W, H, options.paper ?? [250, 240, 200], paints)));
  // A page turned by a quarter stores its picture turned back, so that it shows upright.
  const page = doc.addPage(quarter ? [H, W] : [W, H]);
  if (quarter) {
    page.setRotation(degrees(options.rotate!));
    page.drawImage(image, { x: options.rotate === 90 ? H : 0, y: options.rotate === 90 ? 0 : W, width: W, height: H, rotate: degrees(options.rotate === 90 ? 90 : -90) });
  } else {
    page.drawImage(image, { x: 0, y: 0, width: W, height: H });
  }
  // Content that ends with a transformation still in force, as some scanners write it: the writer
  // keeps the page's own content in q … Q, so nothing it draws after moves with it.
  if (options.leftover) page.pushOperators(concatTransformationMatrix(2, 0, 0, 2, 0, 0));
  return doc.save();
}

const word = (text: string, x: number, y: number, w: number, h: number): OcrWord => ({ text, confidence: 90, box: { x, y, w, h } });

/**
 * What the engine would give for the scanned page: an English line, an Arabic line in reading
 * order (its first word on the right) and a page number at 96 % of the height. The word boxes are
 * a tenth wider than the program's faces draw the words, as with a scan of a similar typeface.
 */
const LINES: OcrLine[] = [
  { dir: 'ltr', box: { x: 72, y: 100, w: 120, h: 20 }, words: [word('Invoice', 72, 100, 70, 20), word('total', 150, 100, 42, 20)] },
  { dir: 'rtl', box: { x: 420, y: 200, w: 120, h: 24 }, words: [word('مرحبا', 490, 200, 50, 24), word('بالعالم', 420, 200, 60, 24)] },
  { dir: 'ltr', box: { x: 300, y: 752, w: 12, h: 16 }, words: [word('7', 300, 752, 12, 16)] },
];
const PAGE: RecognisedPage = { index: 0, lines: LINES };

const options = (mode: ApplyOcrOptions['mode'], extra: Partial<ApplyOcrOptions> = {}): ApplyOcrOptions => ({
  mode,
  keepPictures: true,
  keepColors: true,
  keepHeadersFooters: true,
  dpi: 72,
  ...extra,
});

interface BoxWord {
  text: string;
  xMin: number;
  yMin: number;
  xMax: number;
  yMax: number;
}

/** Poppler's words with their boxes (points, top-left origin of the page as shown). */
function popplerWords(bytes: Uint8Array): BoxWord[] {
  const out = runTool('pdftotext', ['-bbox', '{file}', '-'], bytes);
  return [...out.matchAll(/<word xMin="([^"]*)" yMin="([^"]*)" xMax="([^"]*)" yMax="([^"]*)">([^<]*)<\/word>/g)].map((m) => ({
    text: m[5],
    xMin: Number(m[1]),
    yMin: Number(m[2]),
    xMax: Number(m[3]),
    yMax: Number(m[4]),
  }));
}

/** The decoded text of every content stream of page 1. */
async function pageContent(bytes: Uint8Array): Promise<string> {
  const doc = await PDFDocument.load(bytes);
  const contents = doc.getPage(0).node.Contents();
  const refs = contents ? (contents as unknown as { asArray?: () => unknown[] }).asArray?.() ?? [contents] : [];
  return refs
    .map((ref) => doc.context.lookup(ref as never))
    .map((stream) => {
      const raw = stream as PDFRawStream;
      const data = raw.getContents();
      return raw.dict.get(PDFName.of('Filter')) ? inflateSync(data).toString('latin1') : Buffer.from(data).toString('latin1');
    })
    .join('\n');
}

const pixelsOf = async (bytes: Uint8Array) => (await renderOnePage(bytes, 0, 72, { annotations: false })).data;

// ------------------------------------------------------------------ scanned pages

/** A PNG's colour type and its rows inflated (each led by its filter byte). */
function readPng(png: Uint8Array): { width: number; height: number; colourType: number; rows: Uint8Array } {
  const view = new DataView(png.buffer, png.byteOffset, png.byteLength);
  expect(Array.from(png.subarray(1, 4))).toEqual([0x50, 0x4e, 0x47]);
  const idat: Uint8Array[] = [];
  let header = { width: 0, height: 0, colourType: -1 };
  for (let at = 8; at < png.length; ) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...png.subarray(at + 4, at + 8));
    const data = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') header = { width: view.getUint32(at + 8), height: view.getUint32(at + 12), colourType: data[9] };
    if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  return { ...header, rows: new Uint8Array(inflateSync(Buffer.concat(idat))) };
}

describe('page pictures for the engine', () => {
  it.each([
    ['grey', [9, 9, 9, 255, 200, 200, 200, 255], 0, [0, 9, 200]],
    ['colour', [9, 9, 9, 255, 200, 10, 30, 255], 2, [0, 9, 9, 9, 200, 10, 30]],
  ])('a %s page is a PNG without alpha', (_name, rgba, colourType, rows) => {
    expect(readPng(enginePng({ width: 2, height: 1, data: new Uint8Array(rgba) }))).toEqual({ width: 2, height: 1, colourType, rows: new Uint8Array(rows) });
  });
});

describe('scanned-page detection', () => {
  it('reports the scanned pages among scans and a text page, with the resolution of the scan', async () => {
    const doc = await PDFDocument.create();
    const scan = await doc.embedPng(encodePng(W * 2, 20, 3, paperImage(W * 2, 20, [255, 255, 255])));
    const font = await doc.embedFont(StandardFonts.Helvetica);
    for (const kind of ['scan', 'text', 'scan']) {
      const page = doc.addPage([W, H]);
      // 1224 pixels over 612 points: 144 dpi.
      if (kind === 'scan') page.drawImage(scan, { x: 0, y: 0, width: W, height: H });
      else page.drawText('A page of real text, long enough to count as text.', { x: 72, y: 700, size: 12, font });
    }
    const bytes = await doc.save();
    configureJobWorker(testWorkerHost(jobs));
    const progress: number[] = [];
    const info = await runJob(scanInfoJob, [bytes], { onProgress: (done) => progress.push(done) });
    expect(info).toEqual({ scanned: [0, 2], total: 3, dpi: 144 });
    expect(progress).toEqual([1, 2, 3]);
    expect(await runJob(scanInfoJob, [bytes, [1]])).toEqual({ scanned: [], total: 1, dpi: null });
  });

  it('suggests recognition when at least half of the first pages are scans', () => {
    const cases: [number[], number, boolean][] = [
      [[0, 1], 3, true],
      [[0], 3, false],
      [[0], 1, true],
      [[0], 2, true],
      [[], 3, false],
      [[], 0, false],
    ];
    for (const [scanned, total, expected] of cases) expect(looksScanned({ scanned, total }), `${scanned.length} of ${total}`).toBe(expected);
  });
});

// ------------------------------------------------------------------ colours and pictures

describe('what the visible modes read from the scan', () => {
  it('takes ink and paper from the line: dark ink becomes pure black, coloured ink stays', () => {
    const cases: [[number, number, number], [number, number, number], string, string][] = [
      [[250, 240, 200], [60, 60, 60], '#000000', '#FAF0C8'],
      [[255, 255, 255], [200, 30, 30], '#C81E1E', '#FFFFFF'],
      [[230, 230, 230], [150, 20, 20], '#000000', '#E6E6E6'],
    ];
    for (const [paper, ink, inkHex, paperHex] of cases) {
      // A 100 × 20 line whose glyph strokes cover a fifth of it.
      const paints: Paint[] = Array.from({ length: 10 }, (_, i) => ({ x: i * 10, y: 4, w: 2, h: 12, rgb: ink }));
      const rgb = paperImage(100, 20, paper, paints);
      const rgba = new Uint8Array(100 * 20 * 4);
      for (let i = 0; i < 2000; i++) rgba.set([...rgb.subarray(i * 3, i * 3 + 3), 255], i * 4);
      expect(lineColors({ width: 100, height: 20, data: rgba }, { x0: 0, y0: 0, x1: 100, y1: 20 })).toEqual({ ink: inkHex, paper: paperHex });
    }
    expect(lineColors({ width: 1, height: 1, data: new Uint8Array(4) }, { x0: 0, y0: 0, x1: 0, y1: 0 })).toEqual({ ink: '#000000', paper: '#FFFFFF' });
  });

  it('finds a photograph and leaves out the text lines and specks', () => {
    const width = 640;
    const height = 480;
    const rgb = paperImage(width, height, [255, 255, 255], [
      { x: 40, y: 40, w: 400, h: 16, rgb: [0, 0, 0] },
      { x: 200, y: 200, w: 160, h: 120, rgb: [40, 80, 120] },
      { x: 600, y: 400, w: 6, h: 6, rgb: [0, 0, 0] },
    ]);
    const rgba = new Uint8Array(width * height * 4);
    for (let i = 0; i < width * height; i++) rgba.set([...rgb.subarray(i * 3, i * 3 + 3), 255], i * 4);
    // Two pixels per point: the text line's box is in points.
    const regions = pictureRegions({ width, height, data: rgba }, [{ box: { x: 20, y: 20, w: 200, h: 8 } }], 2);
    expect(regions).toHaveLength(1);
    const [r] = regions;
    expect(r.x).toBeLessThanOrEqual(100);
    expect(r.y).toBeLessThanOrEqual(100);
    expect(r.x + r.w).toBeGreaterThanOrEqual(180);
    expect(r.y + r.h).toBeGreaterThanOrEqual(160);
    expect(r.w).toBeLessThan(100);
  });
});

// ------------------------------------------------------------------ the writer

describe('writing recognised text', () => {
  it('chooses the lines and the stretch of each word', () => {
    expect(linesToWrite(LINES, H, true)).toHaveLength(3);
    // The page number's centre lies at 96 % of the height: left out without headers and footers.
    expect(linesToWrite(LINES, H, false).map((l) => l.words[0].text)).toEqual(['Invoice', 'مرحبا']);
    const blank: OcrLine = { dir: 'ltr', box: { x: 0, y: 300, w: 10, h: 10 }, words: [word(' ', 0, 300, 10, 10)] };
    expect(linesToWrite([blank], H, true)).toEqual([]);
    const cases: [number, number, boolean, number][] = [
      [100, 50, false, 200],
      [100, 10, false, 400],
      [5, 100, false, 20],
      [100, 50, true, 130],
      [30, 100, true, 70],
      [100, 0, false, 100],
    ];
    for (const [box, natural, visible, expected] of cases) expect(wordScaling(box, natural, visible)).toBe(expected);
  });

  it('adds an invisible layer that leaves the page as it looked, with each word where the engine saw it', async () => {
    const scan = await scannedPdf();
    const out = await writeOcr(scan, [PAGE], options('searchable'), { fonts });
    expect(qpdfCheck(out)).toContain('No syntax or stream encoding errors');
    expect(Buffer.compare(Buffer.from(await pixelsOf(out)), Buffer.from(await pixelsOf(scan)))).toBe(0);

    const content = await pageContent(out);
    expect(content).toMatch(/\b3 Tr\b/);
    // Words stretched to their boxes, and the scaling set back afterwards.
    expect(content).toMatch(/\b100 Tz\b/);
    expect(content.match(/[\d.]+ Tz/g)!.length).toBeGreaterThan(5);

    const words = popplerWords(out);
    const invoice = words.find((w) => w.text === 'Invoice')!;
    const total = words.find((w) => w.text === 'total')!;
    expect(invoice.xMin).toBeCloseTo(72, 0);
    expect(invoice.xMax).toBeCloseTo(142, 0);
    expect(total.xMin).toBeCloseTo(150, 0);
    expect(total.xMax).toBeCloseTo(192, 0);
    expect(invoice.yMax).toBeGreaterThan(110);
    expect(invoice.yMin).toBeLessThan(120);
    // The Arabic words read back in logical order, by poppler and by our own layout analysis.
    expect(runTool('pdftotext', ['{file}', '-'], out)).toContain('مرحبا بالعالم');
    const [page] = (await analyseDocument(out)).pages;
    expect(page.lines.map((l) => [l.text, l.dir])).toEqual([
      ['Invoice total', 'ltr'],
      ['مرحبا بالعالم', 'rtl'],
      ['7', 'ltr'],
    ]);
    const arabic = page.lines[1].words;
    expect(arabic[0].box.x).toBeCloseTo(490, 0);
    expect(arabic[1].box.x + arabic[1].box.w).toBeCloseTo(480, 0);
  });

  it('puts the text where it is seen on a turned page and after content that leaves a transformation behind', async () => {
    for (const [name, scanOptions] of [
      ['rotation 90', { rotate: 90 }],
      ['rotation 270', { rotate: 270 }],
      ['leftover transformation', { leftover: true }],
    ] as const) {
      const scan = await scannedPdf(scanOptions);
      for (const mode of ['searchable', 'textOverImage'] as const) {
        const out = await writeOcr(scan, [PAGE], options(mode), { fonts });
        const invoice = popplerWords(out).find((w) => w.text === 'Invoice')!;
        expect(invoice.xMin, `${name}, ${mode}`).toBeCloseTo(72, 0);
        expect(invoice.yMin, `${name}, ${mode}`).toBeGreaterThan(95);
        expect(invoice.yMax, `${name}, ${mode}`).toBeLessThan(125);
      }
    }
  });

  it('writes the lines of a sideways scan along the page, reading down or up as they were seen', async () => {
    const scan = await scannedPdf();
    const turned = (turn: 90 | 270, x: number): OcrLine => {
      // Downwards the first word is on top; upwards it is at the bottom.
      const [a, b] = turn === 90 ? [200, 290] : [330, 200];
      return { dir: 'ltr', turn, box: { x, y: 200, w: 20, h: 200 }, words: [word('Sideways', x, a, 20, 80), word('scan', x, b, 20, 40)] };
    };
    for (const mode of ['searchable', 'textOverImage'] as const) {
      const out = await writeOcr(scan, [{ index: 0, lines: [turned(90, 300), turned(270, 400)] }], options(mode), { fonts });
      const words = popplerWords(out);
      for (const [x, first, second] of [
        [300, 200, 290],
        [400, 330, 200],
      ]) {
        const [a, b] = words.filter((w) => Math.abs(w.xMin - x) < 8);
        expect([a?.text, b?.text], `${mode} at ${x}`).toEqual(['Sideways', 'scan']);
        // Each word lies along its box: narrow, tall, from its recognised top.
        expect(a.xMax - a.xMin).toBeLessThan(26);
        expect(a.yMin).toBeCloseTo(first, -1);
        expect(a.yMax - a.yMin).toBeCloseTo(80, -1);
        expect(b.yMin).toBeCloseTo(second, -1);
      }
    }
  });

  it('paints text over the scan on boxes of its paper colour, in black for dark-grey ink', async () => {
    const scan = await scannedPdf();
    const out = await writeOcr(scan, [PAGE], options('textOverImage', { keepHeadersFooters: false }), { fonts });
    expect(qpdfCheck(out)).toContain('No syntax or stream encoding errors');
    const content = await pageContent(out);
    // The paper of the yellowish scan (#FAF0C8) fills the line boxes; the grey ink is written black.
    expect(content).toContain('0.98 0.941 0.784 rg');
    expect(content).toMatch(/\b0 0 0 rg\b/);
    expect(content).not.toMatch(/\b3 Tr\b/);
    const text = runTool('pdftotext', ['{file}', '-'], out);
    expect(text).toContain('Invoice');
    expect(text).toContain('مرحبا بالعالم');
    // Without headers and footers the page number is not written.
    expect(popplerWords(out).map((w) => w.text)).not.toContain('7');
    // The visible Arabic is shaped with the Arabic face: joined letters, not isolated forms.
    expect(runTool('pdffonts', ['{file}'], out)).toMatch(/IBMPlexSansArabic/);
    const image = await renderOnePage(out, 0, 72, { annotations: false });
    const at = (x: number, y: number) => Array.from(image.data.subarray((y * image.width + x) * 4, (y * image.width + x) * 4 + 3));
    // Between the words of the first line the scan's ink is covered by the paper colour.
    expect(at(145, 110)).toEqual([250, 240, 200]);

    // On a skewed scan the level line box misses the end of the scanned line, which the last
    // word's box follows 4 points lower: the paper covers both.
    const [first] = LINES;
    const skewed: OcrLine = { ...first, words: [first.words[0], { ...first.words[1], box: { ...first.words[1].box, y: 104 } }] };
    const covered = await pageContent(await writeOcr(scan, [{ index: 0, lines: [skewed] }], options('textOverImage'), { fonts }));
    expect(covered).toMatch(new RegExp(`1 0 0 1 71 ${H - 124 - 1} cm[^]*?0 26 l\\s+122 26 l`));
  });

  it('rebuilds a page from its text and the photograph cut out of the scan', async () => {
    const scan = await scannedPdf();
    const out = await writeOcr(scan, [PAGE], options('editable'), { fonts });
    expect(qpdfCheck(out)).toContain('No syntax or stream encoding errors');
    const images = runTool('pdfimages', ['-list', '{file}'], out).trim().split('\n').slice(2);
    expect(images).toHaveLength(1);
    // The photograph (240 × 180 points) is the only picture; the full-page scan is gone.
    const [, , , w, h] = images[0].trim().split(/\s+/);
    expect(Number(w)).toBeGreaterThan(230);
    expect(Number(w)).toBeLessThan(300);
    expect(Number(h)).toBeGreaterThan(170);
    const image = await renderOnePage(out, 0, 72, { annotations: false });
    const at = (x: number, y: number) => Array.from(image.data.subarray((y * image.width + x) * 4, (y * image.width + x) * 4 + 3));
    expect(at(200, 480)).toEqual([30, 90, 160]);
    // Away from the text and the photograph the rebuilt page is blank.
    expect(at(500, 600)).toEqual([255, 255, 255]);
    expect(runTool('pdftotext', ['{file}', '-'], out)).toContain('Invoice total');

    const bare = await writeOcr(scan, [PAGE], options('editable', { keepPictures: false }), { fonts });
    expect(runTool('pdfimages', ['-list', '{file}'], bare).trim().split('\n').slice(2)).toHaveLength(0);
  });

  it('leaves a page without recognised text as it was, and refuses an encrypted document', async () => {
    const scan = await scannedPdf();
    const out = await writeOcr(scan, [{ index: 0, lines: [] }], options('searchable'), { fonts });
    expect(Buffer.compare(Buffer.from(await pixelsOf(out)), Buffer.from(await pixelsOf(scan)))).toBe(0);
    expect(runTool('pdftotext', ['{file}', '-'], out).trim()).toBe('');
    const refused = await writeOcr(qpdfEncrypt(scan, 'u', 'o'), [PAGE], options('searchable'), { fonts }).catch((e: unknown) => e);
    expect(isEncryptedError(refused)).toBe(true);
  });

  it('runs as the applyOcr job with progress per page, after ocrImage drew the pages', async () => {
    const scan = await scannedPdf();
    configureJobWorker(testWorkerHost(jobs, async (url) => fonts(url.slice('test:'.length) as FaceKey)));
    const image = await runJob(ocrImageJob, [scan, 0, 144, null]);
    expect(image).toMatchObject({ width: 1224, height: 1584, dpi: 144, widthPt: 612 });
    // The scan is on yellowish paper: RGB rows.
    const picture = readPng(image.png);
    expect([picture.width, picture.height, picture.colourType, picture.rows.length]).toEqual([1224, 1584, 2, 1584 * (1 + 1224 * 3)]);
    await expect(runJob(ocrImageJob, [scan, 3, 144, null])).rejects.toThrow('Page 4 does not exist.');
    // A huge page is drawn with its longest side capped at 6000 pixels.
    const big = await PDFDocument.create();
    big.addPage([3000, 1500]);
    expect(await runJob(ocrImageJob, [await big.save(), 0, 600, null])).toMatchObject({ width: 6000, height: 3000 });

    const progress: [number, number][] = [];
    const out = await runJob(applyOcrJob, [scan, [PAGE, { index: 0, lines: [] }], options('textOverImage')], {
      onProgress: (done, total) => progress.push([done, total]),
    });
    expect(progress).toEqual([
      [1, 2],
      [2, 2],
    ]);
    expect(runTool('pdftotext', ['{file}', '-'], out)).toContain('Invoice');
  });
});
