import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { unzipSync, strFromU8 } from 'fflate';
import jpegJs from 'jpeg-js';
import { PDFDocument, PDFName, PDFString, StandardFonts } from 'pdf-lib';
import { configurePdfiumForNode } from '../../engine/pdfium/nodeLoader';
import { qpdfEncrypt } from '../../engine/pdfium/testkit';
import { configureJobWorker, runJob } from '../../engine/jobs/client';
import { testWorkerHost } from '../../engine/jobs/testWorker';
import { jobs } from '../jobs';
import { convertDocument } from './convert';
import { registerImageWriters } from './imageWriters';
import { mergedScale } from './images';
import { parseNumber } from './numbers';
import { extractedPictureName, pageImageName, type ConvertOptions, type ConvertResult } from './options';
import { escapeRtf } from './rtf';
import { csvField } from './text';
import { sheetName } from './xlsx';
import { ARABIC_TABLE, ARABIC_TEXT, REPORT_JPEG, REPORT_TABLE } from '../../../tests/fixtures/convert/make.mjs';
import { CSV_TARGET, inOrderShare, soffice as runSoffice, TEXT_TARGET, wordsOf as words } from '../../../tests/fixtures/convert/readback.mjs';
import { corpusFile } from '../../../tests/lib/corpus.mjs';
import { convertJob } from '../jobs/convert.contract';

const FIXTURES = join(process.cwd(), 'tests/fixtures/convert');
const fixturePath = (name: string) => join(FIXTURES, name);
const read = (file: string) => new Uint8Array(readFileSync(file));

const work = mkdtempSync(join(tmpdir(), 'pagora-convert-'));
afterAll(() => rmSync(work, { recursive: true, force: true }));

beforeAll(() => {
  configurePdfiumForNode();
  registerImageWriters();
});

const convert = (bytes: Uint8Array, format: string, options: ConvertOptions = {}, progress?: (d: number, t: number) => void): Promise<ConvertResult> =>
  convertDocument(bytes, format, options, { progress: progress ?? (() => {}) });

const soffice = (files: { name: string; data: Uint8Array }[], target: string): string => runSoffice(work, files, target);
const pdftotext = (file: string) => execFileSync('pdftotext', ['-enc', 'UTF-8', file, '-']).toString();
const zipEntries = (data: Uint8Array) => unzipSync(data);

describe('office documents read back by LibreOffice', () => {
  const sources = {
    report: fixturePath('report.pdf'),
    arabic: fixturePath('arabic.pdf'),
    form: corpusFile('160F-2019.pdf'),
    arabicCid: corpusFile('ArabicCIDTrueType.pdf'),
  };
  const made: Record<string, ConvertResult> = {};
  let texts: string;
  let exactPdfs: string;
  let csvs: string;
  let pdfs: string;

  beforeAll(async () => {
    for (const [key, file] of Object.entries(sources)) {
      made[`${key}-flow`] = await convert(read(file), 'docx', { baseName: `${key}-flow`, title: key });
      made[`${key}-exact`] = await convert(read(file), 'docx', { baseName: `${key}-exact`, docx: { mode: 'exact' } });
    }
    made.reportXlsx = await convert(read(sources.report), 'xlsx', { baseName: 'report' });
    made.arabicXlsx = await convert(read(sources.arabic), 'xlsx', { baseName: 'arabic' });
    made.reportPptx = await convert(read(sources.report), 'pptx', { baseName: 'report-slides' });
    made.picturePptx = await convert(read(sources.report), 'pptx', { baseName: 'report-pictures', pptx: { mode: 'images' } });
    const docx = (mode: string) => Object.keys(made).filter((k) => k.endsWith(`-${mode}`)).flatMap((k) => made[k].files);
    texts = soffice(docx('flow'), TEXT_TARGET);
    // Positioned frames are left out of LibreOffice's plain-text export; its PDF keeps them.
    exactPdfs = soffice(docx('exact'), 'pdf');
    csvs = soffice([...made.reportXlsx.files, ...made.arabicXlsx.files], CSV_TARGET);
    pdfs = soffice([...made.reportPptx.files, ...made.picturePptx.files], 'pdf');
  }, 600_000);

  // Bounds measured here (LibreOffice 7 with Liberation and DejaVu faces standing in for Arial
  // and Calibri): the English fixture reads back word for word, but in exact layout a bold table
  // header in the wider stand-in face wraps its last letter inside its frame ("Chang e"). poppler
  // reads the Arabic fixture's table with its last row first, which costs 3 of its 30 words in
  // flowing text; in exact layout poppler also splits the lam-alef ligatures LibreOffice draws and
  // the stand-in face's Arabic-Indic digits wrap inside their frames. The form (160F) has labels
  // poppler and we read in a different order around its boxes.
  it.each([
    ['report', 1, 0.98],
    ['arabic', 0.9, 0.7],
    ['arabicCid', 1, 0.75],
    ['form', 0.85, 0.9],
  ] as const)('%s: the same words in the same order as pdftotext, in both layouts', (key, flowBound, exactBound) => {
    const source = words(pdftotext(sources[key]));
    expect(source.length).toBeGreaterThan(10);
    const flow = words(readFileSync(join(texts, `${key}-flow.txt`), 'utf8'));
    const exact = words(pdftotext(join(exactPdfs, `${key}-exact.pdf`)));
    expect(inOrderShare(source, flow), 'flow').toBeGreaterThanOrEqual(flowBound);
    expect(inOrderShare(source, exact), 'exact').toBeGreaterThanOrEqual(exactBound);
  });

  it('marks Arabic paragraphs right-to-left and keeps JPEG pictures as stored', async () => {
    const html = soffice(made['arabic-flow'].files, 'html:XHTML Writer File:UTF8');
    const page = readFileSync(join(html, 'arabic-flow.html'), 'utf8');
    // The paragraph's class carries the direction LibreOffice read from the file.
    const paragraph = page.match(new RegExp(`<p class="(\\w+)"[^>]*>(?:<[^>]+>)*${ARABIC_TEXT.split(' ')[0]}`));
    expect(paragraph).not.toBeNull();
    expect(page).toMatch(new RegExp(`\\.${paragraph![1]} \\{[^}]*direction:rtl`));

    const media = Object.entries(zipEntries(made['report-flow'].files[0].data)).filter(([name]) => name.startsWith('word/media/'));
    expect(media.some(([, data]) => Buffer.from(data).equals(Buffer.from(REPORT_JPEG)))).toBe(true);
    expect(media).toHaveLength(2);
  }, 120_000);

  it('puts table cells in their cells, amounts as numbers, and Arabic sheets right-to-left', () => {
    const cells = (name: string) => readFileSync(join(csvs, name), 'utf8').trim().split('\n').map((r) => r.slice(1, -1).split('","'));
    const rows = cells('report.csv');
    // Numbers come back as values: the symbol and grouping are formats, the brackets a sign.
    expect(rows).toEqual([REPORT_TABLE[0], ['North quay', '12', '1200.5', '12%', '-3.5'], ['South quay', '7', '860', '8%', '2.25'], ['East basin', '31', '4075.25', '41%', '-0.75']]);
    const arabic = cells('arabic.csv');
    expect(arabic[0]).toEqual(ARABIC_TABLE[0]);
    expect(arabic[1][1]).toBe('22000000');
    const sheet = strFromU8(zipEntries(made.arabicXlsx.files[0].data)['xl/worksheets/sheet1.xml']);
    expect(sheet).toMatch(/<sheetView[^>]*rightToLeft="1"/);
  });

  it('makes one slide per page with the pictures in place', () => {
    const pages = (file: string) => Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file]).toString())![1]);
    const pictures = (file: string) => execFileSync('pdfimages', ['-list', file]).toString().trim().split('\n').slice(2).map((l) => Number(l.trim().split(/\s+/)[0]));
    expect(pages(join(pdfs, 'report-slides.pdf'))).toBe(2);
    expect(pictures(join(pdfs, 'report-slides.pdf'))).toEqual([1, 2]);
    // Picture slides: one full-slide picture per page and no text.
    expect(pages(join(pdfs, 'report-pictures.pdf'))).toBe(2);
    expect(pictures(join(pdfs, 'report-pictures.pdf'))).toEqual([1, 2]);
    expect(pdftotext(join(pdfs, 'report-pictures.pdf')).trim()).toBe('');
    // A bold table header wraps its last letter in LibreOffice's stand-in face: 1 word of 94.
    expect(inOrderShare(words(pdftotext(sources.report)), words(pdftotext(join(pdfs, 'report-slides.pdf'))))).toBeGreaterThanOrEqual(0.98);
  });
});

describe('text formats', () => {
  it('writes text, CSV, RTF, XML and HTML from the layout, Arabic right-to-left', async () => {
    const report = read(fixturePath('report.pdf'));
    const arabic = read(fixturePath('arabic.pdf'));
    const decode = async (bytes: Uint8Array, format: string, options: ConvertOptions = {}) => new TextDecoder('utf-8', { ignoreBOM: true }).decode((await convert(bytes, format, options)).files[0].data);

    const txt = await decode(report, 'txt');
    expect(txt.startsWith('\uFEFFQuarterly Harbour Report\n')).toBe(true);
    expect(txt).toContain('\n\f\n');
    expect(txt.endsWith('\n')).toBe(true);

    const csv = await decode(report, 'csv', { csv: { separator: ';' } });
    // A comma inside a field is quoted whatever the separator.
    expect(csv).toBe(`\uFEFFBerth;Vessels;Revenue;Share;Change\r\nNorth quay;12;"$1,200.50";12%;(3.5)\r\nSouth quay;7;$860.00;8%;2.25\r\nEast basin;31;"$4,075.25";41%;(0.75)\r\n`);

    const rtf = await decode(arabic, 'rtf');
    expect(rtf).toMatch(/^\{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1/);
    expect(rtf).toContain('\\rtlpar');
    expect([...rtf].every((c) => c.charCodeAt(0) < 128)).toBe(true);

    const xml = await decode(report, 'xml', { title: 'A & B' });
    expect(xml).toMatch(/^<\?xml version="1.0" encoding="UTF-8"\?>\n<document generator="pagora" title="A &amp; B" pages="2">/);
    expect(xml).toContain('<table ');
    expect(xml).toMatch(/<row><cell>Berth<\/cell><cell>Vessels<\/cell>/);

    const html = await decode(arabic, 'html', { baseName: 'arabic' });
    expect(html).toMatch(/^<!doctype html>\s*<html lang="ar" dir="rtl">/);
    expect(html).toContain('<section class="page" id="page-1" aria-label="Page 1">');
    const withPictures = await decode(report, 'html');
    expect(withPictures).toContain('data:image/jpeg;base64,');
    expect(await decode(report, 'html', { html: { images: false } })).not.toContain('<img');
  });

  it.each([
    ['(1.234,50 €)', ',', '.', -1234.5, '"€"#,##0.00'],
    ['12%', '.', ',', 0.12, '0%'],
    ['٣٫٥', '.', ',', 3.5, '0.0'],
    ['$1,200.50', '.', ',', 1200.5, '"$"#,##0.00'],
    ['−7', '.', ',', -7, undefined],
    ['.5', '.', ',', 0.5, '0.0'],
  ])('reads %s as a number', (text, decimal, thousands, value, format) => {
    expect(parseNumber(text, decimal, thousands)).toEqual(format ? { value, format } : { value });
  });

  it('leaves what is not a number as text, and names files and sheets as the user sees them', () => {
    for (const text of ['1'.repeat(31), '12 apples', '', '1.2.3', 'ABC']) expect(parseNumber(text, '.', ',')).toBeNull();
    const taken = new Set<string>();
    expect(sheetName('Quarterly revenue by berth: 2026', taken)).toBe('Quarterly revenue by berth  ');
    expect(sheetName('Quarterly revenue by berth? 2027', taken)).toBe('Quarterly revenue by bert 2');
    expect(sheetName('[]', taken)).toBe('Sheet');
    expect(pageImageName('doc', 0, 12, 'png')).toBe('doc-01.png');
    expect(pageImageName('doc', 2, 1, 'png')).toBe('doc-3.png');
    expect(extractedPictureName('doc', 6, 120, 1, 'jpg')).toBe('doc-p007-1.jpg');
    expect(escapeRtf('Œ {x}\\\t')).toBe('\\u338? \\{x\\}\\\\\\tab ');
    expect(escapeRtf('😀')).toBe('\\u-10179?\\u-8704?');
    expect(csvField('a;b', ',')).toBe('"a;b"');
    expect(csvField('say "hi"', ',')).toBe('"say ""hi"""');
    expect(csvField('plain', ',')).toBe('plain');
  });
});

describe('images', () => {
  /** pdftoppm's rendering of page 1 as RGB rows, the reference the probes compare with. */
  function reference(file: string, dpi: number): { width: number; height: number; rgb: Buffer } {
    const ppm = execFileSync('pdftoppm', ['-r', String(dpi), '-f', '1', '-l', '1', file], { maxBuffer: 1 << 28 });
    const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 40).toString('latin1'))!;
    return { width: Number(header[1]), height: Number(header[2]), rgb: ppm.subarray(header[0].length) };
  }

  it('renders pages in every format at the chosen resolution, matching poppler at probe points', async () => {
    const file = fixturePath('report.pdf');
    const ref = reference(file, 100);
    // Probes are the mean colour of 15 × 15 pixel squares on a grid over the page, so that the two
    // renderers' different smoothing of glyph edges averages out while a misplaced or missing
    // picture, line of text or colour does not.
    const probes = [0.1, 0.3, 0.5, 0.7, 0.9].flatMap((x) => [0.08, 0.2, 0.35, 0.5, 0.65, 0.8].map((y) => [x, y]));
    const mean = (at: (x: number, y: number) => number[], x0: number, y0: number) => {
      const sum = [0, 0, 0];
      for (let y = y0; y < y0 + 15; y++) for (let x = x0; x < x0 + 15; x++) at(x, y).forEach((v, i) => (sum[i] += v / 225));
      return sum;
    };
    const close = (a: number[], b: number[]) => a.every((v, i) => Math.abs(v - b[i]) <= 12);
    const refAt = (x: number, y: number) => {
      const at = (y * ref.width + x) * 3;
      return [ref.rgb[at], ref.rgb[at + 1], ref.rgb[at + 2]];
    };
    const decoders: Record<string, (data: Uint8Array) => { width: number; height: number; at: (x: number, y: number) => number[] }> = {
      jpeg: (data) => {
        const d = jpegJs.decode(data, { useTArray: true });
        return { width: d.width, height: d.height, at: (x, y) => Array.from(d.data.subarray((y * d.width + x) * 4, (y * d.width + x) * 4 + 3)) };
      },
      bmp: (data) => {
        const view = new DataView(data.buffer, data.byteOffset);
        const width = view.getInt32(18, true);
        const height = view.getInt32(22, true);
        const stride = Math.ceil((width * 3) / 4) * 4;
        return { width, height, at: (x, y) => { const o = 54 + (height - 1 - y) * stride + x * 3; return [data[o + 2], data[o + 1], data[o]]; } };
      },
      tiff: (data) => {
        const view = new DataView(data.buffer, data.byteOffset);
        // ImageWidth and ImageLength are the first two entries of the directory at offset 8.
        const width = view.getUint32(8 + 2 + 8, true);
        const height = view.getUint32(8 + 2 + 12 + 8, true);
        return { width, height, at: (x, y) => Array.from(data.subarray(168 + (y * width + x) * 3, 168 + (y * width + x) * 3 + 3)) };
      },
    };
    for (const format of ['jpeg', 'bmp', 'tiff'] as const) {
      const { files } = await convert(read(file), 'image', { baseName: 'r', pages: [0], image: { format, dpi: 100, quality: 0.95 } });
      const image = decoders[format](files[0].data);
      expect([image.width, image.height], format).toEqual([ref.width, ref.height]);
      for (const [px, py] of probes) {
        const x = Math.round(px * (ref.width - 16));
        const y = Math.round(py * (ref.height - 16));
        const [ours, theirs] = [mean(image.at, x, y), mean(refAt, x, y)];
        expect(close(ours, theirs), `${format} at ${x},${y}: ${ours} vs ${theirs}`).toBe(true);
      }
    }
    // PNG and GIF are judged by their headers here: size and type.
    const png = (await convert(read(file), 'image', { baseName: 'r', image: { format: 'png', dpi: 100 } })).files;
    expect(png.map((f) => [f.name, f.mime])).toEqual([['r-1.png', 'image/png'], ['r-2.png', 'image/png']]);
    const view = new DataView(png[0].data.buffer, png[0].data.byteOffset);
    expect([view.getUint32(16), view.getUint32(20)]).toEqual([ref.width, ref.height]);
    const gif = (await convert(read(file), 'image', { pages: [1], image: { format: 'gif', dpi: 100 } })).files[0];
    expect(gif.name).toBe('document-2.gif');
    expect(new TextDecoder().decode(gif.data.subarray(0, 6))).toBe('GIF89a');
  });

  it('states 150 dpi in TIFF at any resolution; stacks a long image within 32000 pixels', async () => {
    const tiff = (await convert(read(fixturePath('report.pdf')), 'image', { pages: [0], image: { format: 'tiff', dpi: 300 } })).files[0].data;
    const view = new DataView(tiff.buffer, tiff.byteOffset);
    expect([view.getUint32(152, true), view.getUint32(156, true), view.getUint32(160, true)]).toEqual([150, 1, 150]);

    // 40 A4 pages at 150 dpi are 40 × 1754 pixels high.
    const { scale } = mergedScale(Array(40).fill(1754));
    expect(scale).toBeCloseTo(32000 / 70160, 10);
    const merged = (await convert(read(fixturePath('report.pdf')), 'image', { baseName: 'long', image: { mode: 'merged', format: 'bmp', dpi: 72 } })).files;
    expect(merged.map((f) => f.name)).toEqual(['long.bmp']);
    const bmp = new DataView(merged[0].data.buffer, merged[0].data.byteOffset);
    expect([bmp.getInt32(18, true), bmp.getInt32(22, true)]).toEqual([612, 792 * 2 + 8]);
  });

  it('extracts embedded pictures, JPEG unchanged, numbered over the whole document', async () => {
    const { files } = await convert(read(fixturePath('report.pdf')), 'image', { baseName: 'r', image: { mode: 'extract' } });
    expect(files.map((f) => [f.name, f.mime])).toEqual([
      ['r-p1-1.jpg', 'image/jpeg'],
      ['r-p2-2.png', 'image/png'],
    ]);
    expect(Buffer.from(files[0].data).equals(Buffer.from(REPORT_JPEG))).toBe(true);
  });
});

describe('PDF/A-2b', () => {
  const qpdfJson = (bytes: Uint8Array) => {
    const file = join(mkdtempSync(join(work, 'pdfa-')), 'a.pdf');
    writeFileSync(file, bytes);
    return { file, json: JSON.parse(execFileSync('qpdf', ['--json', '--json-stream-data=inline', file], { maxBuffer: 1 << 28 }).toString()) };
  };
  const objects = (json: { qpdf: [unknown, Record<string, { value?: Record<string, unknown>; stream?: { dict: Record<string, unknown>; data?: string } }>] }) => json.qpdf[1];

  it('embeds the sRGB output intent and the identification, for English and Arabic files', async () => {
    for (const source of [fixturePath('arabic.pdf'), corpusFile('ArabicCIDTrueType.pdf')]) {
      const result = await convert(read(source), 'pdfa', { baseName: 'a', title: 'Harbour' });
      expect(result.files[0].name).toBe('a-PDFA.pdf');
      const { file, json } = qpdfJson(result.files[0].data);
      const all = Object.values(objects(json));
      const intent = all.find((o) => o.value?.['/S'] === '/GTS_PDFA1')?.value;
      expect(intent).toMatchObject({ '/Type': '/OutputIntent', '/OutputConditionIdentifier': 'u:sRGB IEC61966-2.1' });
      const metadata = all.find((o) => o.stream?.dict['/Subtype'] === '/XML')?.stream;
      const xmp = Buffer.from(metadata!.data!, 'base64').toString('utf8');
      expect(xmp).toMatch(/<pdfaid:part>2<\/pdfaid:part>\s*<pdfaid:conformance>B<\/pdfaid:conformance>/);
      expect(xmp).toContain('<rdf:li xml:lang="x-default">Harbour</rdf:li>');
      expect(execFileSync('qpdf', ['--show-encryption', file]).toString()).toContain('File is not encrypted');
      // pdffonts: "emb" column is "yes" for every font.
      const fonts = execFileSync('pdffonts', [file]).toString().trim().split('\n').slice(2);
      expect(fonts.length).toBeGreaterThan(0);
      for (const line of fonts) expect(line.split(/\s+/).slice(-5)[0], line).toBe('yes');
    }
  });

  it('removes scripts, attachments and actions, keeps a destination open action, shows hidden annotations', async () => {
    const doc = await PDFDocument.create();
    const page = doc.addPage([300, 300]);
    page.drawText('Hello', { x: 20, y: 200, font: await doc.embedFont(StandardFonts.Helvetica) });
    await doc.attach(new TextEncoder().encode('secret'), 'note.txt', { mimeType: 'text/plain' });
    doc.addJavaScript('hello', 'app.alert("hi")');
    const ctx = doc.context;
    const annot = ctx.register(ctx.obj({ Type: 'Annot', Subtype: 'Square', Rect: [10, 10, 50, 50], F: 2 | 32, AA: { E: { S: 'JavaScript', JS: PDFString.of('x') } } }));
    page.node.set(PDFName.of('Annots'), ctx.obj([annot]));
    doc.catalog.set(PDFName.of('OpenAction'), ctx.obj([page.ref, 'Fit']));
    const result = await convert(await doc.save(), 'pdfa');
    expect(result.warnings).toEqual(expect.arrayContaining(['removedJavaScript', 'removedAttachments', 'removedActions', 'fontsNotEmbedded']));
    expect(result.fontsNotEmbedded).toEqual(['Helvetica']);
    const { json } = qpdfJson(result.files[0].data);
    const all = Object.values(objects(json));
    const catalog = all.find((o) => o.value?.['/Type'] === '/Catalog')!.value!;
    expect(catalog['/OpenAction']).toEqual([expect.stringMatching(/ 0 R$/), '/Fit']);
    expect(JSON.stringify(catalog['/Names'] ?? {})).not.toMatch(/JavaScript|EmbeddedFiles/);
    const square = all.find((o) => o.value?.['/Subtype'] === '/Square')!.value!;
    expect(square['/F']).toBe(4);
    expect(square['/AA']).toBeUndefined();

    // An open action that runs a script goes.
    const scripted = await PDFDocument.create();
    scripted.addPage([300, 300]);
    scripted.catalog.set(PDFName.of('OpenAction'), scripted.context.obj({ S: 'JavaScript', JS: PDFString.of('app.alert(1)') }));
    const cleaned = await convert(await scripted.save(), 'pdfa');
    expect(cleaned.warnings).toContain('removedActions');
    const again = Object.values(objects(qpdfJson(cleaned.files[0].data).json)).find((o) => o.value?.['/Type'] === '/Catalog')!.value!;
    expect(again['/OpenAction']).toBeUndefined();
  });
});

describe('bad input', () => {
  it('fails on locked files with the engine errors, for layout formats, images and PDF/A', async () => {
    const locked = qpdfEncrypt(read(fixturePath('report.pdf')), 'open', 'owner');
    await expect(convert(locked, 'docx')).rejects.toMatchObject({ name: 'PasswordRequiredError' });
    await expect(convert(locked, 'image')).rejects.toMatchObject({ name: 'PasswordRequiredError' });
    await expect(convert(locked, 'docx', { password: 'wrong' })).rejects.toMatchObject({ message: 'Incorrect password' });
    expect((await convert(locked, 'txt', { password: 'open' })).files[0].data.length).toBeGreaterThan(100);
    await expect(convert(locked, 'pdfa')).rejects.toThrow();
    await expect(convert(read(fixturePath('report.pdf')), 'odt')).rejects.toThrow('Unknown conversion format "odt".');
  });

  it('reports scanned documents, and writes empty pages as empty documents LibreOffice opens', async () => {
    expect((await convert(read(fixturePath('scanned.pdf')), 'docx')).scanned).toBe(true);
    expect((await convert(read(fixturePath('report.pdf')), 'docx')).scanned).toBe(false);
    const doc = await PDFDocument.create();
    doc.addPage([612, 792]);
    doc.addPage([612, 792]);
    const empty = await doc.save();
    const files = [];
    for (const format of ['docx', 'xlsx', 'pptx']) files.push(...(await convert(empty, format, { baseName: `empty-${format}` })).files);
    const out = soffice(files, 'pdf');
    expect(readdirSync(out).sort()).toEqual(['empty-docx.pdf', 'empty-pptx.pdf', 'empty-xlsx.pdf']);
    expect(execFileSync('pdfinfo', [join(out, 'empty-pptx.pdf')]).toString()).toMatch(/Pages:\s+2\n/);
  }, 120_000);

  it('stays responsive on a page of 10,000 tiny pieces of text, with progress, and cancels with nothing returned', async () => {
    const doc = await PDFDocument.create();
    const font = await doc.embedFont(StandardFonts.Helvetica);
    for (let p = 0; p < 3; p++) {
      const page = doc.addPage([612, 792]);
      for (let k = 0; k < (p === 0 ? 10_000 : 50); k++) page.drawText(String.fromCharCode(97 + (k % 26)), { x: 10 + (k % 100) * 5.9, y: 780 - Math.floor(k / 100) * 7.7, size: 4, font });
    }
    const bytes = await doc.save();
    configureJobWorker(testWorkerHost(jobs));
    try {
      const seen: string[] = [];
      const result = await runJob(convertJob, [bytes, 'docx', {}], { onProgress: (d, t) => seen.push(`${d}/${t}`) });
      expect(seen).toEqual(['1/4', '2/4', '3/4', '1/1']);
      expect(result.files[0].data.length).toBeGreaterThan(1000);

      const controller = new AbortController();
      const cancelled = runJob(convertJob, [bytes, 'xlsx', {}], { signal: controller.signal, onProgress: () => controller.abort() });
      await expect(cancelled).rejects.toMatchObject({ name: 'AbortError' });
    } finally {
      configureJobWorker(null);
    }
  }, 120_000);
});
