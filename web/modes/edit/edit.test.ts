// Edit mode's document operations with the real engine and writer, judged by poppler and qpdf.
import { beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { PDFDocument, degrees } from 'pdf-lib';
import {
  readImagePixels,
  readPageObjects,
  rotateFlipMatrix,
  transformObjects,
  replaceImageData,
  deleteObjects,
  type TextObjectInfo,
} from '../../engine/pdfium/content';
import { configurePdfiumForNode } from '../../engine/pdfium/nodeLoader';
import { encodePng, pdftotext, qpdfCheck, qpdfEncrypt, runTool } from '../../engine/pdfium/testkit';
import { drawText } from './draw';
import { placeImage, uprightImageMatrix } from './images';
import { buildTextLines, lineRoom, type TextLine } from './lines';
import { addLink, removeLink, updateLink } from './links';
import { isLocked } from './pageModel';
import { editTextLine } from './textEdit';
import { alphaPng, editFixture, nodeFonts } from './testkit';

/** The shared corpus beside the checkout (../shared from the project root, or further up for a worktree). */
function corpus(name: string): Uint8Array {
  for (let dir = process.cwd(); dirname(dir) !== dir; dir = dirname(dir)) {
    const file = join(dir, 'shared/corpus/real-world', name);
    if (existsSync(file)) return new Uint8Array(readFileSync(file));
  }
  return new Uint8Array(readFileSync(join(process.cwd(), '../shared/corpus/real-world', name)));
}

let fixture: Uint8Array;
let lines: TextLine[];
const fonts = nodeFonts();
const line = (text: string) => lines.find((l) => l.text.startsWith(text))!;
const linesOf = async (bytes: Uint8Array, page = 0) => buildTextLines((await readPageObjects(bytes, page)).texts);
const text = (bytes: Uint8Array) => pdftotext(bytes).replace(/[\u202a-\u202e]/g, '');
const clean = (bytes: Uint8Array) => expect(qpdfCheck(bytes)).toMatch(/No syntax or stream encoding errors/);
/** Fonts of the document as pdffonts lists them: name, type, embedded, subset. */
const fontsOf = (bytes: Uint8Array) =>
  runTool('pdffonts', ['{file}'], bytes)
    .split('\n')
    .slice(2)
    .filter(Boolean)
    .map((row) => row.split(/\s+/)[0]);

beforeAll(async () => {
  configurePdfiumForNode();
  fixture = await editFixture();
  lines = await linesOf(fixture);
});

function obj(index: number, text: string, left: number, y: number, size = 10, matrix: TextObjectInfo['matrix'] = [1, 0, 0, 1, left, y]): TextObjectInfo {
  const width = text.length * size * 0.5;
  return { index, text, bounds: [left, y - 2, left + width, y + size], origin: [left, y], fontName: 'F', fontSize: size, color: '#000000', bold: false, italic: false, matrix };
}

describe('lines from text objects', () => {
  it.each([
    ['objects on one baseline join with spaces across gaps', [obj(0, 'Hello', 10, 100), obj(1, 'big', 40, 100), obj(2, 'world', 60, 100)], [['Hello big world', [0, 1, 2]]]],
    ['touching objects join without a space', [obj(0, 'Hel', 10, 100), obj(1, 'lo', 25, 100)], [['Hello', [0, 1]]]],
    ['a wide gap starts another line', [obj(0, 'Left', 10, 100), obj(1, 'Right', 300, 100)], [['Left', [0]], ['Right', [1]]]],
    ['a different size starts another line', [obj(0, 'Title', 10, 100, 24), obj(1, 'body', 75, 100, 10)], [['Title', [0]], ['body', [1]]]],
    // Sorted by baseline first, the right-hand word comes first and the left one is put before it.
    ['a slightly higher object on the right is joined after the left one', [obj(0, 'end', 28, 100.5), obj(1, 'The', 10, 100)], [['The end', [1, 0]]]],
    ['a turned object is a line of its own', [obj(0, 'Flat', 10, 100), obj(1, 'Up', 40, 100, 10, [0, 1, -1, 0, 40, 100])], [['Flat', [0]], ['Up', [1]]]],
  ] as const)('%s', (_, objects, expected) => {
    const built = buildTextLines(objects as unknown as TextObjectInfo[]);
    expect(built.map((l) => [l.text, l.indices])).toEqual(expected);
  });

  it('reads the fixture: a split line, style from the first object, a turned word', () => {
    expect(line('Hello')).toMatchObject({ text: 'Hello big world', indices: [0, 1, 2], fontSize: 14, rotated: false });
    expect(line('Second')).toMatchObject({ bold: true, color: '#0000FF', fontName: 'Helvetica-Bold' });
    expect(line('Turned')).toMatchObject({ rotated: true, angle: 90 });
  });

  it('joins the words of an Arabic line in reading order, right to left', async () => {
    const arabic = await linesOf(corpus('ArabicCIDTrueType.pdf'));
    expect(arabic[0].text).toBe('انواع الخطوط العربية');
    // The objects themselves stay left to right.
    expect(arabic[0].indices).toEqual([0, 2, 4]);
  });
});

describe('changing a line', () => {
  it('keeps the original font when it has the glyphs, and removes the other objects of the line', async () => {
    const { bytes, mode } = await editTextLine(fixture, 0, line('Hello'), 'Hello small world', fonts);
    expect(mode).toBe('original-font');
    const after = await linesOf(bytes);
    expect(after.find((l) => l.text.startsWith('Hello'))).toMatchObject({ text: 'Hello small world', indices: [0], fontName: 'Helvetica' });
    // The new text stands where the old one did, and the old words are gone.
    expect(text(bytes)).toMatch(/^Hello small world\n/);
    expect(text(bytes)).not.toMatch(/big/);
    clean(bytes);
  });

  it.each([
    // A subset holds only the glyphs the document used: "Z" and "q" were never in it.
    ['a subset font without the glyphs', 'Inter', 'Inter Zebra quiz', 'embedded-font'],
    ['a subset font with every glyph already on the page', 'Inter', 'Inter tubes', 'original-font'],
    ['a character the font has no code for', 'Second', 'Second line − 2', 'embedded-font'],
    ['Arabic typed into a Latin line', 'Second', 'Second سطر', 'embedded-font'],
    ['a line break', 'Second', 'Second\nline', 'embedded-font'],
    ['a turned line', 'Turned', 'Upright', 'embedded-font'],
    ['the same text', 'Second', 'Second line here', 'unchanged'],
    ['nothing left', 'Second', '   ', 'deleted'],
  ])('%s → %s', async (_, start, newText, mode) => {
    const result = await editTextLine(fixture, 0, line(start), newText, fonts);
    expect(result.mode).toBe(mode);
    if (mode === 'unchanged') expect(result.bytes).toBe(fixture);
    else {
      const extracted = text(result.bytes);
      if (newText.trim()) expect(extracted).toContain(newText.split('\n')[0]);
      expect(extracted).not.toContain(line(start).text);
      clean(result.bytes);
    }
  });

  it('refuses characters no face can show rather than writing empty boxes', async () => {
    await expect(editTextLine(fixture, 0, line('Second'), 'Second 日本', fonts)).rejects.toThrow("Some of these characters can't be shown with the available fonts.");
    await expect(drawText(fixture, { pageIndex: 0, x: 10, baseline: 10 }, 'ok ☃', { fontSize: 12, color: '#000000' }, fonts)).rejects.toThrow(/can't be shown/);
  });

  it('redraws text in a Type 3 font instead of garbling it', async () => {
    const type3 = corpus('simpletype3font.pdf');
    const [only] = await linesOf(type3);
    const { bytes, mode } = await editTextLine(type3, 0, only, 'abba', fonts);
    expect(mode).toBe('embedded-font');
    expect(text(bytes).trim()).toBe('abba');
    expect(fontsOf(bytes)).toContainEqual(expect.stringMatching(/Inter/));
  });

  it('a style change always redraws, with the bold face and the new colour and size', async () => {
    const { bytes, mode } = await editTextLine(fixture, 0, line('Hello'), 'Hello big world', fonts, { fontSize: 20, color: '#FF3B30', bold: true });
    expect(mode).toBe('embedded-font');
    const redrawn = (await linesOf(bytes)).find((l) => l.text === 'Hello big world')!;
    expect(redrawn).toMatchObject({ fontSize: 20, color: '#FF3B30', bold: true });
    // Same left edge and baseline as before.
    expect(redrawn.origin[1]).toBeCloseTo(700, 0);
    expect(Math.abs(redrawn.bounds[0] - line('Hello').bounds[0])).toBeLessThan(2.5);
  });

  it('redraws a turned line in its own direction', async () => {
    const { bytes } = await editTextLine(fixture, 0, line('Turned'), 'Upright', fonts);
    const [drawn] = (await readPageObjects(bytes, 0)).texts.filter((o) => o.text.includes('Upright'));
    expect(drawn.matrix[1]).toBeGreaterThan(0.9 * drawn.fontSize / 12);
    expect(Math.abs(drawn.matrix[0])).toBeLessThan(0.001);
  });
});

describe('a two-column paper set with TeX fonts', () => {
  let paper: Uint8Array;
  let first: TextLine;
  let room: number;
  /** Lines in content order as poppler reads them (-raw), and the first column's right edge. */
  const raw = (bytes: Uint8Array) => runTool('pdftotext', ['-raw', '-f', '1', '-l', '1', '{file}', '-'], bytes).split('\n');
  beforeAll(async () => {
    paper = corpus('tracemonkey.pdf');
    const all = await linesOf(paper);
    first = all.find((l) => l.text.startsWith('Dynamic languages such as'))!;
    // The first column's edge: the right-hand column beside it is out of reach.
    room = lineRoom(first, all);
    expect(room).toBeLessThan(300);
  });

  it('reads the hyphen that ends a line as "-" and replaces a word in the line’s own font, in its place', async () => {
    expect(first.text).toBe('Dynamic languages such as JavaScript are more difficult to com-');
    const { bytes, mode } = await editTextLine(paper, 0, first, first.text.replace('difficult', 'tricky'), fonts, {}, room);
    expect(mode).toBe('original-font');
    expect(fontsOf(bytes).some((f) => /Inter/.test(f))).toBe(false);
    const before = raw(paper);
    const after = raw(bytes);
    const at = before.findIndex((l) => l.startsWith('Dynamic languages'));
    expect(after[at]).toBe('Dynamic languages such as JavaScript are more tricky to com-');
    expect(after[at + 1]).toBe(before[at + 1]);
    const changed = (await linesOf(bytes)).find((l) => l.text.startsWith('Dynamic languages'))!;
    expect(changed.bounds[0]).toBeCloseTo(first.bounds[0], 0);
    expect(changed.bounds[2]).toBeLessThan(first.bounds[2]);
    clean(bytes);
  });

  it.each([
    // A character the paper's font lacks: drawn anew, inside the old width, in the old place.
    ['Dynamic languages such as JavaScript are more difficult to com€', null],
    // Much longer than the line: refused with a message, never run into the next column.
    ['Dynamic languages such as JavaScript are far, far more difficult and tricky to com€', "The new text doesn't fit in the line's space. Shorten it, or break it into two lines."],
  ])('redrawing %j keeps to the line’s room and reading order', async (text, refused) => {
    const edit = editTextLine(paper, 0, first, text, fonts, {}, room);
    if (refused) {
      await expect(edit).rejects.toThrow(refused);
      return;
    }
    const { bytes, mode } = await edit;
    expect(mode).toBe('embedded-font');
    const redrawn = (await linesOf(bytes)).find((l) => l.text.startsWith('Dynamic languages'))!;
    expect(redrawn.bounds[2]).toBeLessThanOrEqual(first.bounds[2] + 0.5);
    const at = raw(paper).findIndex((l) => l.startsWith('Dynamic languages'));
    expect(raw(bytes)[at]).toMatch(/^Dynamic languages such as JavaScript are more difficult to com€/);
    clean(bytes);
  });
});

describe('Arabic text', () => {
  let arabic: Uint8Array;
  let first: TextLine;
  beforeAll(async () => {
    arabic = corpus('ArabicCIDTrueType.pdf');
    first = (await linesOf(arabic))[0];
  });

  it('an edited Arabic line with a number reads in order, digits left to right, ending at the line’s right edge', async () => {
    const { bytes, mode } = await editTextLine(arabic, 0, first, 'انواع الخطوط 2024', fonts);
    expect(mode).toBe('embedded-font');
    expect(text(bytes).split('\n')[0].trim()).toBe('انواع الخطوط 2024');
    const drawn = (await linesOf(bytes)).find((l) => l.text.includes('2024'))!;
    expect(drawn.bounds[2]).toBeCloseTo(first.bounds[2], -1);
    expect(drawn.bounds[2]).toBeLessThanOrEqual(first.bounds[2] + 1);
    // One line: the redrawn text does not wrap into the line below.
    expect(drawn.bounds[1]).toBeGreaterThan(first.bounds[1] - 5);
  });

  it('mirrors brackets, keeps ligatures in reading order, and embeds each face once across edits', async () => {
    let bytes = await drawText(arabic, { pageIndex: 0, x: 100, baseline: 300, width: 400 }, 'لا (نص) مرحبا', { fontSize: 20, color: '#1C1C1E' }, fonts);
    // A change written by the other engine in between keeps the faces' records.
    bytes = await transformObjects(bytes, 0, [0], [1, 0, 0, 1, 0, 5]);
    bytes = await drawText(bytes, { pageIndex: 0, x: 100, baseline: 250, width: 400 }, 'سلام Hello', { fontSize: 20, color: '#1C1C1E' }, fonts);
    bytes = await drawText(bytes, { pageIndex: 0, x: 100, baseline: 200 }, 'Zebra', { fontSize: 20, color: '#1C1C1E' }, fonts);
    const out = text(bytes);
    // The lam-alef ligature extracts as lam then alef.
    expect(out).toMatch(/لا \)نص\( مرحبا|لا \(نص\) مرحبا/);
    expect(out).toContain('سلام');
    expect(out).toContain('Hello');
    const faces = fontsOf(bytes);
    expect(faces.filter((f) => /IBMPlexSansArabic/.test(f))).toHaveLength(1);
    expect(faces.filter((f) => /Inter/.test(f))).toHaveLength(1);
    // Each face is named as the subset it is: a six-letter tag, and poppler's "sub" column says yes.
    const rows = runTool('pdffonts', ['{file}'], bytes).split('\n').filter((row) => /Inter|IBMPlexSansArabic/.test(row));
    expect(rows).toHaveLength(2);
    for (const row of rows) expect(row).toMatch(/^[A-Z]{6}\+\S+\s.*\byes\s+yes\s+yes\s+\d+\s+\d+\s*$/);
    clean(bytes);
  });

  it('an earlier edit’s text keeps its glyphs when a later edit adds to the same face', async () => {
    const page = async (bytes: Uint8Array) => {
      const dir = mkdtempSync(join(tmpdir(), 'pagora-edit-'));
      try {
        writeFileSync(join(dir, 'in.pdf'), bytes);
        execFileSync('pdftoppm', ['-r', '50', '-gray', '-x', '60', '-y', '500', '-W', '350', '-H', '60', join(dir, 'in.pdf'), join(dir, 'out')]);
        return readFileSync(join(dir, 'out-1.pgm'));
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    };
    const once = await drawText(fixture, { pageIndex: 0, x: 100, baseline: 150 }, 'abc مرحبا', { fontSize: 20, color: '#000000' }, fonts);
    const twice = await drawText(once, { pageIndex: 0, x: 100, baseline: 100 }, 'XYZ wq سلام عليكم', { fontSize: 20, color: '#000000' }, fonts);
    expect(Buffer.compare(await page(once), await page(twice))).toBe(0);
    expect(text(twice)).toContain('XYZ wq');
  });
});

describe('pictures', () => {
  const list = (bytes: Uint8Array) =>
    runTool('pdfimages', ['-list', '{file}'], bytes)
      .split('\n')
      .slice(2)
      .filter(Boolean)
      .map((row) => row.trim().split(/\s+/))
      .map((c) => ({ type: c[2], width: Number(c[3]), height: Number(c[4]), color: c[5] }));

  it('places PNG and JPEG pictures, keeps a soft mask, and refuses other data', async () => {
    const withPng = await placeImage(fixture, 0, [100, 100, 200, 175], { bytes: alphaPng(), mime: 'image/png' });
    const images = list(withPng);
    expect(images.filter((i) => i.type === 'image')).toHaveLength(2);
    expect(images.filter((i) => i.type === 'smask')).toHaveLength(2);
    clean(withPng);
    await expect(placeImage(fixture, 0, [0, 0, 10, 10], { bytes: new Uint8Array([1, 2, 3]), mime: 'image/png' })).rejects.toThrow('This image format could not be used.');
  });

  it('stands upright on a turned page', () => {
    expect(uprightImageMatrix([10, 20, 110, 70], 0)).toEqual([100, 0, 0, 50, 10, 20]);
    // A quarter turn clockwise on screen: the picture's width runs up the page.
    expect(uprightImageMatrix([10, 20, 110, 70], 90)).toEqual([0, 50, -100, 0, 110, 20]);
  });

  it('turns, replaces, reads and deletes a picture with a soft mask', async () => {
    const [image] = (await readPageObjects(fixture, 0)).images;
    const turned = await transformObjects(fixture, 0, [image.index], rotateFlipMatrix(image.bounds, 'rotateCw'));
    const [after] = (await readPageObjects(turned, 0)).images;
    // 80 × 60 turned a quarter about its centre stays centred and becomes 60 × 80.
    expect(after.bounds.map(Math.round)).toEqual([310, 290, 370, 370]);
    expect(list(turned).map((i) => i.type)).toEqual(['image', 'smask']);
    // The picture as drawn on the page: turned, at its size in points.
    const pixels = await readImagePixels(turned, 0, image.index);
    expect([pixels.width, pixels.height]).toEqual([60, 80]);
    const replaced = await replaceImageData(turned, 0, image.index, { bytes: encodePng(5, 2, 3, new Array(30).fill(90)), mime: 'image/png' });
    expect(list(replaced).filter((i) => i.type === 'image')).toEqual([expect.objectContaining({ width: 5, height: 2 })]);
    const gone = await deleteObjects(replaced, 0, [image.index]);
    expect(list(gone)).toEqual([]);
    clean(gone);
  });

  it('moves a CMYK JPEG without converting it', async () => {
    const cmyk = corpus('cmykjpeg.pdf');
    const [image] = (await readPageObjects(cmyk, 0)).images;
    const moved = await transformObjects(cmyk, 0, [image.index], [1, 0, 0, 1, 10, -10]);
    expect(list(moved)).toEqual(list(cmyk));
    expect(list(moved)[0].color).toBe('cmyk');
  });
});

describe('links', () => {
  /** The page's link annotations as qpdf reads them. */
  const linksOf = (bytes: Uint8Array) => {
    const json = JSON.parse(runTool('qpdf', ['--json=1', '--json-key=objects', '{file}'], bytes)) as { objects: Record<string, unknown> };
    return Object.entries(json.objects)
      .filter(([, v]) => (v as Record<string, unknown>)?.['/Subtype'] === '/Link')
      .map(([k, v]) => ({ id: k, ...(v as Record<string, unknown>) }) as Record<string, unknown> & { id: string });
  };
  const idOf = (qpdfKey: string) => qpdfKey.replace(/^(\d+) (\d+) R$/, (_, n, g) => `${n}R${g === '0' ? '' : g}`);
  const pagesOf = (bytes: Uint8Array) => JSON.parse(runTool('qpdf', ['--json=1', '--json-key=pages', '{file}'], bytes)).pages as { object: string }[];

  it('adds a web link and a page link, retargets and removes them', async () => {
    const twoPages = await PDFDocument.load(fixture).then(async (d) => {
      d.addPage([612, 792]).setRotation(degrees(0));
      return d.save();
    });
    let bytes = await addLink(twoPages, 0, [100, 100, 200, 120], { url: ' https://example.org/a b ' });
    bytes = await addLink(bytes, 0, [100, 50, 200, 70], { page: 7 });
    const added = linksOf(bytes);
    expect(added).toHaveLength(3);
    const web = added.find((l) => JSON.stringify(l).includes('example.org'))!;
    expect(web).toMatchObject({ '/Rect': [100, 100, 200, 120], '/Border': [0, 0, 0], '/F': 4 });
    expect(web['/A']).toMatchObject({ '/S': '/URI', '/URI': 'https://example.org/a%20b' });
    const toPage = added.find((l) => l['/Dest'])!;
    // Page 8 does not exist: the link goes to the last page.
    const lastPage = pagesOf(bytes)[1].object;
    expect((toPage['/Dest'] as unknown[])[0]).toBe(lastPage);

    bytes = await updateLink(bytes, idOf(web.id), { target: { page: 0 } });
    const retargeted = linksOf(bytes).find((l) => l.id === web.id)!;
    expect(retargeted['/A']).toBeUndefined();
    expect((retargeted['/Dest'] as unknown[])[0]).toBe(pagesOf(bytes)[0].object);

    bytes = await removeLink(bytes, idOf(web.id));
    expect(linksOf(bytes).map((l) => l.id)).not.toContain(web.id);
    clean(bytes);
  });

  it('refuses javascript: and other addresses, and links that do not exist', async () => {
    for (const url of ['javascript:alert(1)', 'JAVASCRIPT:alert(1)', 'example.com', 'file:///etc/passwd', 'data:text/html,x']) {
      await expect(addLink(fixture, 0, [0, 0, 10, 10], { url })).rejects.toThrow('A link can only open a web, mail or phone address.');
    }
    const [existing] = linksOf(fixture);
    await expect(updateLink(fixture, idOf(existing.id), { target: { url: 'javascript:void(0)' } })).rejects.toThrow(/web, mail or phone/);
    await expect(removeLink(fixture, '999R')).rejects.toThrow('Link not found.');
    await expect(updateLink(fixture, 'nonsense', { target: { page: 0 } })).rejects.toThrow('Link not found.');
  });
});

describe('protected documents', () => {
  it('are locked for editing, with or without an open password', async () => {
    expect(await isLocked(fixture)).toBe(false);
    expect(await isLocked(qpdfEncrypt(fixture, 'open', 'perm'))).toBe(true);
    expect(await isLocked(qpdfEncrypt(fixture, '', 'perm'))).toBe(true);
  });
});
