import { describe, expect, test } from 'vitest';
import { existsSync, readFileSync } from 'node:fs';
import { unzlibSync } from 'fflate';
import { PDFArray, PDFDict, PDFDocument, PDFName, PDFRawStream, PDFRef, PDFString, decodePDFRawStream } from 'pdf-lib';
import { encodePng, qpdfCheck, runTool } from '../pdfium/testkit';
import { annotationBounds, hitAnnotation, measureLabelPosition, scaleAnnotation, translateAnnotation } from './geometry';
import { adoptDirectAnnotations, importAnnotations, readAnnotationExtras, removeAnnotations, removeFromDocument } from './import';
import { readRawAnnotations } from './testkit';
import type { AnnotationRecord, TextRasterizer } from './types';
import { writeAnnotations } from './write';

const T0 = Date.UTC(2026, 0, 5, 9, 30, 0);
const T1 = Date.UTC(2026, 0, 6, 14, 15, 0);

function base(kind: string, extra: Record<string, unknown>, page = 1): AnnotationRecord {
  return {
    id: `an_${kind}`,
    page,
    kind,
    author: 'Rana',
    contents: `A ${kind}`,
    created: T0,
    modified: T1,
    color: '#0A84FF',
    opacity: 0.5,
    replies: [],
    ...extra,
  } as unknown as AnnotationRecord;
}

async function blank(pages = 1, rotate = 0): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  for (let i = 0; i < pages; i++) doc.addPage([612, 792]).setRotation({ type: 'degrees', angle: rotate } as never);
  return doc.save();
}

/** A rasteriser that paints a 4 × 2 block, as the interface's canvas rasteriser would a line of text. */
const fakeRaster: TextRasterizer = async () => ({ png: encodePng(4, 2, 4, new Array(32).fill(200)), width: 40, height: 20 });

/** Reads written bytes back as the import sees them. */
async function readBack(bytes: Uint8Array, page = 1) {
  const raw = await readRawAnnotations(bytes);
  const doc = await PDFDocument.load(bytes);
  return importAnnotations(raw[page - 1], page, { extras: readAnnotationExtras(doc), now: 0 });
}

/** The dictionaries of a page's /Annots. */
async function annotDicts(bytes: Uint8Array, page = 0): Promise<PDFDict[]> {
  const doc = await PDFDocument.load(bytes);
  const annots = doc.getPage(page).node.lookupMaybe(PDFName.of('Annots'), PDFArray);
  return (annots?.asArray() ?? []).map((r) => doc.context.lookup(r) as PDFDict);
}

async function appearanceText(dict: PDFDict): Promise<{ content: string; resources: PDFDict }> {
  const n = (dict.lookup(PDFName.of('AP')) as PDFDict).lookup(PDFName.of('N')) as PDFRawStream;
  return {
    content: new TextDecoder().decode(decodePDFRawStream(n).decode()),
    resources: n.dict.lookup(PDFName.of('Resources')) as PDFDict,
  };
}

const round = (v: unknown): unknown =>
  typeof v === 'number' ? Math.round(v * 100) / 100 : Array.isArray(v) ? v.map(round) : v && typeof v === 'object' ? Object.fromEntries(Object.entries(v).map(([k, x]) => [k, round(x)])) : v;

const comparable = (r: AnnotationRecord) => round({ ...r, id: undefined });

// Every kind the import turns back into an editable record.
const ROUND_TRIP: AnnotationRecord[] = [
  base('highlight', { quads: [72, 720, 300, 720, 72, 706, 300, 706, 72, 700, 200, 700, 72, 686, 200, 686] }),
  base('underline', { quads: [72, 650, 250, 650, 72, 636, 250, 636] }),
  base('strikeout', { quads: [72, 620, 250, 620, 72, 606, 250, 606] }),
  base('squiggly', { quads: [72, 590, 250, 590, 72, 576, 250, 576] }),
  base('ink', { paths: [[100, 500, 120, 520, 140, 505], [150, 500]], width: 3, highlighter: false }),
  base('ink', { paths: [[100, 450, 200, 450]], width: 12, highlighter: true }),
  base('rect', { rect: [300, 400, 400, 480], width: 2, fill: '#FFFFFF', dashed: true }),
  base('ellipse', { rect: [420, 400, 520, 480], width: 1.5, fill: null, dashed: false }),
  base('line', { points: [100, 300, 250, 350], width: 2, dashed: false }),
  base('arrow', { points: [100, 250, 250, 200], width: 3, dashed: true }),
  base('polygon', { vertices: [300, 300, 380, 300, 340, 360], width: 2, fill: '#30D158', dashed: false }),
  base('polyline', { vertices: [400, 300, 450, 340, 500, 300], width: 2, fill: null, dashed: true }),
  base('note', { rect: [500, 700, 522, 722], color: '#FFD60A', opacity: 1 }),
  base('text', { rect: [72, 100, 252, 140], fontSize: 14, fill: null, border: false, color: '#1C1C1E', opacity: 1, contents: 'Hello there\nsecond line' }),
  base('measure', { mode: 'distance', vertices: [300, 150, 372, 150], width: 1, label: '2.54 cm' }),
  base('measure', { mode: 'perimeter', vertices: [300, 100, 372, 100, 372, 60], width: 1, label: '3.98 cm', contents: 'fence' }),
  base('measure', { mode: 'area', vertices: [400, 100, 472, 100, 472, 28, 400, 28], width: 1, label: '1 in²' }),
];

describe('record ↔ annotation round trip', () => {
  test('every editable kind is written with an appearance and read back as the same record', async () => {
    const withReplies = ROUND_TRIP.map((r) =>
      r.kind === 'note' ? { ...r, replies: [{ id: 're_1', author: 'Omar', contents: 'Agreed', created: T1 }] } : r,
    );
    const bytes = await writeAnnotations(await blank(), withReplies);
    expect(qpdfCheck(bytes)).toMatch(/No syntax or stream encoding errors/);
    const dicts = await annotDicts(bytes);
    // One annotation per record plus the reply, each record with its appearance.
    expect(dicts).toHaveLength(ROUND_TRIP.length + 1);
    for (const d of dicts.filter((x) => !x.has(PDFName.of('IRT')))) expect(d.has(PDFName.of('AP'))).toBe(true);

    const { records, removed } = await readBack(bytes);
    expect(removed).toHaveLength(ROUND_TRIP.length + 1);
    expect(records.flatMap((r) => r.replies.map((x) => x.id))).toEqual([expect.stringMatching(/^pdf-\d+R$/)]);
    const withoutReplyIds = (r: AnnotationRecord) => ({ ...r, replies: r.replies.map((x) => ({ ...x, id: '' })) });
    expect(records.map(withoutReplyIds).map(comparable)).toEqual(withReplies.map(withoutReplyIds).map(comparable));
  });

  test('a reply keeps its thread, author and dates, and is not shown on its own', async () => {
    const note = { ...ROUND_TRIP[12], replies: [{ id: 're_x', author: 'سارة', contents: 'موافقة', created: T1 }] };
    const dicts = await annotDicts(await writeAnnotations(await blank(), [note]));
    const [parent, reply] = dicts;
    expect(reply.get(PDFName.of('IRT'))).toBeInstanceOf(PDFRef);
    expect(reply.lookup(PDFName.of('F'))?.toString()).toBe('36');
    expect(reply.lookup(PDFName.of('RT'))?.toString()).toBe('/R');
    expect(reply.lookup(PDFName.of('T'))?.toString()).toMatch(/^<FEFF/);
    expect(parent.lookup(PDFName.of('Name'))?.toString()).toBe('/Comment');
  });

  test('stamps and stickers are written with their appearance and come back as the same records', async () => {
    const rgb = [255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30];
    const stamps = [
      base('stamp', { rect: [100, 100, 250, 148], stamp: { type: 'preset', label: 'For Comment' }, contents: '' }),
      base('stamp', { rect: [300, 100, 450, 148], stamp: { type: 'preset', label: 'موافق', sub: 'Rana · 5 Jan 2026' } }),
      base('stamp', { rect: [100, 200, 140, 240], stamp: { type: 'sticker', emoji: '✅' }, color: '#000000' }),
      base('stamp', { rect: [100, 300, 200, 350], stamp: { type: 'image', png: Buffer.from(encodePng(2, 2, 3, rgb)).toString('base64'), kind: 'signature' } }),
    ];
    const bytes = await writeAnnotations(await blank(), stamps, fakeRaster);
    const dicts = await annotDicts(bytes);
    expect(dicts.map((d) => d.lookup(PDFName.of('Name'))?.toString())).toEqual(['/ForComment', '/Stamp', '/Sticker', '/Signature']);
    expect(dicts.every((d) => d.has(PDFName.of('AP')))).toBe(true);
    const { records, removed } = await readBack(bytes);
    expect(removed).toHaveLength(4);
    const withoutPng = (r: AnnotationRecord) => (r.kind === 'stamp' && r.stamp.type === 'image' ? { ...r, stamp: { ...r.stamp, png: '' } } : r);
    expect(records.map(withoutPng).map(comparable)).toEqual(stamps.map(withoutPng).map(comparable));
    // The picture comes back from the appearance with its pixels (one IDAT, rows without filters).
    const png = Buffer.from(records[3].kind === 'stamp' && records[3].stamp.type === 'image' ? records[3].stamp.png : '', 'base64');
    const idat = png.indexOf('IDAT');
    const rows = unzlibSync(png.subarray(idat + 4, idat + 4 + png.readUInt32BE(idat - 4)));
    const pixels = [...rows].filter((_, i) => i % 9 !== 0).filter((_, i) => i % 4 !== 3);
    expect(pixels).toEqual(rgb);
  });

  test('a stamp of another program stays in the file; annotations written as direct dictionaries are imported', async () => {
    expect((await readBack(corpus('stamps.pdf'))).records).toEqual([]);
    const doc = await PDFDocument.create();
    const page = doc.addPage([612, 792]);
    const square = (x: number) => doc.context.obj({ Type: 'Annot', Subtype: 'Square', Rect: [x, 500, x + 100, 600], C: [1, 0, 0], T: PDFString.of('Ada') });
    page.node.set(PDFName.of('Annots'), doc.context.obj([square(100), square(300)]));
    const bytes = await doc.save();
    const loaded = await PDFDocument.load(bytes);
    const raw = adoptDirectAnnotations(loaded, 0, (await readRawAnnotations(bytes))[0]);
    const { records, removed } = importAnnotations(raw, 1, { extras: readAnnotationExtras(loaded), now: 0 });
    expect(records.map((r) => [r.kind, r.author, annotationBounds(r)[0]])).toEqual([['rect', 'Ada', 100], ['rect', 'Ada', 300]]);
    expect(removeFromDocument(loaded, removed)).toBe(true);
    expect(await annotDicts(await loaded.save())).toHaveLength(0);
  });

  test('on a page shown turned, a stamp and a measurement label stand upright and come back so', async () => {
    // Poppler's word boxes are in the page as shown: an upright word is wider than high.
    const upright = (bytes: Uint8Array, word: string) => {
      const m = new RegExp(`xMin="([\\d.]+)" yMin="([\\d.]+)" xMax="([\\d.]+)" yMax="([\\d.]+)">${word}<`).exec(runTool('pdftotext', ['-bbox', '{file}', '-'], bytes));
      expect(m, word).not.toBeNull();
      const [x1, y1, x2, y2] = m!.slice(1).map(Number);
      return x2 - x1 > y2 - y1;
    };
    for (const rotation of [90, 180, 270]) {
      const rect = rotation === 180 ? [231, 372, 381, 420] : [282, 321, 330, 471];
      const stamp = base('stamp', { rect, stamp: { type: 'preset', label: 'Approved' }, rotation });
      const measure = base('measure', { mode: 'distance', vertices: [100, 100, 100, 172], width: 1, label: '2.54 cm', rotation });
      const bytes = await writeAnnotations(await blank(1, rotation), [stamp, measure], fakeRaster);
      expect(upright(bytes, 'APPROVED'), `stamp at ${rotation}`).toBe(true);
      expect(upright(bytes, 'cm'), `label at ${rotation}`).toBe(true);
      const { records } = await readBack(bytes);
      expect(records.map((r) => (r as { rotation?: number }).rotation)).toEqual([rotation, rotation]);
    }
    // Without its rotation the same stamp lies on its side: what the test above tells apart.
    const sideways = await writeAnnotations(await blank(1, 90), [base('stamp', { rect: [231, 372, 381, 420], stamp: { type: 'preset', label: 'Approved' } })]);
    expect(upright(sideways, 'APPROVED')).toBe(false);
  });

  test('records on a page that does not exist, or without the geometry of their kind, are not written', async () => {
    const broken = [{ id: 'an_x', page: 1, kind: 'highlight' }, { id: 'an_y', page: 1, kind: 'ink', paths: [[1, Number.NaN]] }] as unknown as AnnotationRecord[];
    const bytes = await writeAnnotations(await blank(1), [base('note', { rect: [0, 0, 22, 22] }, 3), ...broken]);
    expect(await annotDicts(bytes)).toHaveLength(0);
  });
});

describe('appearance streams', () => {
  test('a note has no ExtGState; a highlight multiplies at its opacity', async () => {
    const bytes = await writeAnnotations(await blank(), [ROUND_TRIP[12], ROUND_TRIP[0]]);
    const [note, highlight] = await annotDicts(bytes);
    const n = await appearanceText(note);
    expect(n.content).not.toContain('gs');
    expect(n.resources.has(PDFName.of('ExtGState'))).toBe(false);
    const h = await appearanceText(highlight);
    expect(h.content.startsWith('/G0 gs')).toBe(true);
    const g0 = (h.resources.lookup(PDFName.of('ExtGState')) as PDFDict).lookup(PDFName.of('G0')) as PDFDict;
    expect(g0.lookup(PDFName.of('BM'))?.toString()).toBe('/Multiply');
    expect(g0.lookup(PDFName.of('CA'))?.toString()).toBe('0.5');
    // Upper-left, upper-right, lower-right, lower-left.
    expect(h.content).toContain('72 720 m 300 720 l 300 706 l 72 706 l h f');
  });

  test('Latin text uses Helvetica; Arabic text and Arabic-Indic stamps are drawn as pictures', async () => {
    const latin = base('text', { rect: [72, 100, 252, 140], fontSize: 12, fill: '#FFFFFF', border: true, contents: 'Hello' });
    const arabic = base('text', { rect: [72, 200, 252, 240], fontSize: 12, fill: null, border: false, contents: 'مرحبا بالعالم' });
    const digits = base('stamp', { rect: [300, 300, 450, 348], stamp: { type: 'preset', label: '١٢٣' } });
    const bytes = await writeAnnotations(await blank(), [latin, arabic, digits], fakeRaster);
    const [l, a, d] = await annotDicts(bytes);
    const lt = await appearanceText(l);
    expect(lt.content).toMatch(/BT\n.*\/F0 12 Tf/s);
    expect(lt.content).toContain('72 100 180 40 re f');
    expect(lt.resources.has(PDFName.of('Font'))).toBe(true);
    expect(l.lookup(PDFName.of('DA'))?.toString()).toBe('(/Helv 12 Tf 0.039 0.518 1 rg)');
    const at = await appearanceText(a);
    expect(at.content).toContain('/Im0 Do');
    expect(at.content).not.toContain('BT');
    expect(d.lookup(PDFName.of('Name'))?.toString()).toBe('/Stamp');
    expect((await appearanceText(d)).content).toContain('/Im0 Do');
    expect(d.lookup(PDFName.of('Contents'))?.toString()).toBe(`<${'FEFF'}${[...'A stamp'].map((c) => c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0')).join('')}>`);
  });

  test('without a rasteriser, text Helvetica cannot encode is left out but the annotation is written', async () => {
    const arabic = base('text', { rect: [72, 200, 252, 240], fontSize: 12, fill: null, border: false, contents: 'مرحبا' });
    const sticker = base('stamp', { rect: [100, 200, 140, 240], stamp: { type: 'sticker', emoji: '❌' } });
    const dicts = await annotDicts(await writeAnnotations(await blank(), [arabic, sticker], null));
    expect(dicts).toHaveLength(2);
    expect(dicts[1].has(PDFName.of('AP'))).toBe(false);
  });
});

describe('geometry', () => {
  test.each<[string, AnnotationRecord, number[]]>([
    ['markup: corners grown by 1', ROUND_TRIP[1], [71, 635, 251, 651]],
    ['ink: points grown by width + 1', ROUND_TRIP[4], [96, 496, 154, 524]],
    ['line: points grown by width × 4 + 2', ROUND_TRIP[8], [90, 290, 260, 360]],
    ['polygon: vertices grown by width + 1', ROUND_TRIP[10], [297, 297, 383, 363]],
    ['measure: vertices grown by width + 14', ROUND_TRIP[14], [285, 135, 387, 165]],
    ['others: the rectangle', ROUND_TRIP[6], [300, 400, 400, 480]],
    ['empty point list', base('ink', { paths: [], width: 2, highlighter: false }), [0, 0, 0, 0]],
  ])('bounds of %s', (_name, record, expected) => {
    expect(annotationBounds(record)).toEqual(expected);
  });

  test('moving shifts every coordinate; scaling maps points and leaves markup alone', () => {
    expect((translateAnnotation(ROUND_TRIP[4], 10, -5) as { paths: number[][] }).paths).toEqual([[110, 495, 130, 515, 150, 500], [160, 495]]);
    expect((translateAnnotation(ROUND_TRIP[6], 1, 2) as { rect: number[] }).rect).toEqual([301, 402, 401, 482]);
    const scaled = scaleAnnotation(ROUND_TRIP[8], [100, 300, 250, 350], [100, 300, 400, 400]) as { points: number[] };
    expect(scaled.points).toEqual([100, 300, 400, 400]);
    expect(scaleAnnotation(ROUND_TRIP[0], [0, 0, 1, 1], [0, 0, 9, 9])).toBe(ROUND_TRIP[0]);
  });

  test('hit areas: strokes near the line, unfilled shapes on their outline, filled on their area', () => {
    const rect = ROUND_TRIP[7]; // unfilled ellipse [420 400 520 480]
    expect(hitAnnotation(rect, 470, 440, 3)).toBe(false);
    expect(hitAnnotation(rect, 421, 440, 3)).toBe(true);
    expect(hitAnnotation(ROUND_TRIP[6], 350, 440, 3)).toBe(true);
    expect(hitAnnotation(ROUND_TRIP[8], 175, 325, 3)).toBe(true);
    expect(hitAnnotation(ROUND_TRIP[8], 175, 345, 3)).toBe(false);
  });

  test('measurement labels sit above the middle segment, or at the centre of an area', () => {
    expect(measureLabelPosition('distance', [0, 0, 100, 0])).toEqual([50, 6]);
    expect(measureLabelPosition('perimeter', [0, 0, 100, 0, 100, 100])).toEqual([100, 56]);
    expect(measureLabelPosition('area', [0, 0, 100, 0, 100, 100, 0, 100])).toEqual([50, 50]);
  });
});

// The corpus sits beside the checkout (../shared), or beside the folder of work trees.
const CORPUS = ['../shared/corpus/real-world', '../../shared/corpus/real-world'].find((dir) => existsSync(dir)) ?? '../shared/corpus/real-world';
const corpus = (name: string) => new Uint8Array(readFileSync(`${CORPUS}/${name}`));

describe('import of annotations from other programs', () => {
  test('a highlight with its popup becomes one record and both leave the bytes', async () => {
    const bytes = corpus('highlight_popup.pdf');
    const { records, removed } = await readBack(bytes);
    expect(records.map((r) => r.kind)).toEqual(['highlight']);
    const after = await removeAnnotations(bytes, removed);
    expect(await annotDicts(after)).toHaveLength(0);
    expect(qpdfCheck(after)).toMatch(/No syntax or stream encoding errors/);
  });

  test('hidden annotations are neither imported nor removed; other kinds stay untouched', async () => {
    for (const name of ['annotation_hidden_noview.pdf', 'annotation-fileattachment.pdf']) {
      const bytes = corpus(name);
      const { records } = await readBack(bytes);
      expect(records, name).toEqual([]);
    }
  });

  test('a line without /Rect keeps its line; every converted annotation gets written back with an appearance', async () => {
    for (const name of ['annotation-line-without-appearance-empty-Rect.pdf', 'annotation-ink-without-appearance.pdf', 'annotation-square-circle.pdf', 'freetexts.pdf', 'annotation-polyline-polygon.pdf']) {
      const bytes = corpus(name);
      const { records, removed } = await readBack(bytes);
      expect(records.length, name).toBeGreaterThan(0);
      const doc = await PDFDocument.load(bytes);
      removeFromDocument(doc, removed);
      const rewritten = await writeAnnotations(await doc.save(), records);
      expect(runTool('qpdf', ['--check', '{file}'], rewritten), name).toMatch(/No syntax or stream encoding errors/);
      const again = await readBack(rewritten);
      expect(again.records.map((r) => r.kind), name).toEqual(records.map((r) => r.kind));
    }
  });

  test('another program’s ink keeps its own smoothed drawing until the record is changed', async () => {
    const bytes = corpus('rotated_ink.pdf');
    const { records, removed } = await readBack(bytes);
    const [ink] = records;
    expect(ink.kind).toBe('ink');
    const doc = await PDFDocument.load(bytes);
    removeFromDocument(doc, removed);
    const base = await doc.save();
    const curves = async (record: AnnotationRecord) => {
      const [dict] = await annotDicts(await writeAnnotations(base, [record]));
      return ((await appearanceText(dict)).content.match(/ c\b/g) ?? []).length;
    };
    // The file's appearance has 26 Bézier segments; the ink list alone would give straight lines.
    expect(await curves(ink)).toBe(26);
    expect(await curves({ ...ink, color: '#FF3B30', modified: ink.modified + 1 })).toBe(0);
    expect(await curves(translateAnnotation(ink, 5, 0))).toBe(0);
    // The drawing stands where the file drew it: its first point is the appearance's first point.
    expect(ink.kind === 'ink' && ink.kept?.d.slice(0, 20)).toMatch(/^M 224\.0\d* 226\.80/);
  });

  test('a signed document gets its comments as an update after the signed bytes, and is read with them', async () => {
    const signed = corpus('signed_verified.pdf');
    const { records } = await readBack(signed);
    expect(records).toEqual([]);
    const out = await writeAnnotations(signed, [ROUND_TRIP[12], ROUND_TRIP[0]]);
    expect(Buffer.from(out.subarray(0, signed.length)).equals(Buffer.from(signed))).toBe(true);
    expect(qpdfCheck(out)).toMatch(/No syntax or stream encoding errors/);
    const subtypes = (await readRawAnnotations(out))[0].map((a) => a.subtype);
    expect(subtypes).toEqual(['Text', 'Highlight']);
    const verdict = (bytes: Uint8Array) => /Signature Validation: (.*)/.exec(runTool('pdfsig', ['{file}'], bytes))?.[1];
    expect(verdict(out)).toBe(verdict(signed));
  });
});
