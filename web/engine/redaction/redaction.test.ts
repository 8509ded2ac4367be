// Redaction judged by independent tools only: poppler (pdftotext, pdfimages, pdftoppm), qpdf and
// strings over every stream of the file.
import { beforeAll, describe, expect, test } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { FaceKey } from '../text/fontSet';
import { configurePdfiumForNode } from '../pdfium/nodeLoader';
import { applyRedactionMarks } from '../pdfium/content';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { exactTextBoxes } from './textBoxes';
import { bytesOf, findFixture, FIXTURE_MARKS, FIXTURE_SECRETS, redactionFixture, signedFixture } from '../../../tests/fixtures/redact/make.mjs';
import {
  pageImages,
  pageTexts,
  qpdfCheck,
  qpdfJson,
  recoverableWords,
  renderedPixel,
  renderedRegion,
} from '../../../tests/fixtures/redact/recover.mjs';

let input: Uint8Array;
let output: Uint8Array;

beforeAll(async () => {
  configurePdfiumForNode();
  input = bytesOf(redactionFixture());
  output = await applyRedactionMarks(input, FIXTURE_MARKS);
});

describe('applying redaction marks', () => {
  test('the fixture holds every secret before', () => {
    expect(recoverableWords(input, FIXTURE_SECRETS)).toEqual(FIXTURE_SECRETS);
  });

  test('nothing under a mark can be recovered from any part of the file, earlier revisions included', () => {
    expect(recoverableWords(output, FIXTURE_SECRETS)).toEqual([]);
    expect(qpdfCheck(output)).toContain('No syntax or stream encoding errors');
  });

  test('text: characters a mark touches go, their neighbours stay', () => {
    const [one, two, , four] = pageTexts(output);
    expect(one).toContain('Alpha');
    // the mark took the first 1.5 points of "C": the partly covered character goes as well
    expect(one).toContain('harlie');
    expect(one).not.toMatch(/Bravo|Charlie/);
    // the shared form lost its word on page 1 only
    expect(one).not.toContain('FORMWORD');
    expect(one).toContain('shared');
    expect(two).toContain('FORMWORD shared');
    // under an unapplied redaction annotation the document already had
    expect(one).toContain('HELDTEXT');
    expect(four).toContain('keep');
    expect(four).not.toContain('ROTSECRET');
  });

  test('image pixels under a mark are replaced in the image data; the same image on another page keeps them', () => {
    const [one] = pageImages(output, 1);
    // 8 × 8 green pixels over 300–500: the mark (up to x = 400) covers columns 0–3
    expect(one.pixel(1, 4)).not.toEqual([0, 255, 0]);
    expect(one.pixel(3, 0)).not.toEqual([0, 255, 0]);
    expect(one.pixel(4, 4)).toEqual([0, 255, 0]);
    expect(one.pixel(7, 7)).toEqual([0, 255, 0]);
    const [two] = pageImages(output, 2);
    for (const x of [0, 3, 7]) expect(two.pixel(x, 4)).toEqual([0, 255, 0]);
  });

  test('a scanned page loses the pixels under the mark', () => {
    const [scan] = pageImages(output, 3);
    // 64 pixels over 612 × 792 points; the mark covers x 100–300, y 100–300 (rows from the top 40–55)
    const black = (x: number, y: number) => scan.pixel(x, y).every((v: number) => v < 128);
    expect(black(15, 48)).toBe(false);
    expect(black(25, 43)).toBe(false);
    expect(black(2, 2)).toBe(true);
    expect(black(60, 60)).toBe(true);
  });

  test('areas are painted in their colours; vector graphics meeting a mark are gone, others stay', () => {
    // y from the top: 792 − y
    expect(renderedPixel(output, 1, 150, 792 - 707)).toEqual([0, 0, 0]);
    expect(renderedPixel(output, 1, 330, 792 - 550)).toEqual([0xd7, 0x00, 0x15]);
    expect(renderedPixel(output, 1, 125, 792 - 210)).toEqual([0x3a, 0x3a, 0x3c]);
    // the red bar met a mark: gone entirely, also outside the mark
    expect(renderedPixel(output, 1, 240, 792 - 210)).toEqual([255, 255, 255]);
    // the blue bar inside the shared form met a mark on page 1: gone there, kept on page 2
    expect(renderedPixel(output, 1, 150, 792 - 320)).toEqual([255, 255, 255]);
    expect(renderedPixel(output, 2, 150, 792 - 320)).toEqual([0, 0, 255]);
    expect(renderedPixel(output, 1, 425, 792 - 125)).toEqual([0, 255, 0]);
  });

  test('annotations meeting a mark go with their pop-ups, and removed widgets leave the form', () => {
    const json = qpdfJson(output);
    const objects = json.qpdf[1];
    const page = objects[`obj:${json.pages[0].object}`].value as { '/Annots': string[] };
    const subtypes = page['/Annots'].map((ref) => objects[`obj:${ref}`].value?.['/Subtype']);
    expect(subtypes.sort()).toEqual(['/Redact', '/Text']);
    expect(json.acroform.fields).toEqual([]);
  });

  test('a signed document loses the validity of its signature, and the text under the mark', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'pagora-signed-'));
    try {
      const signed = bytesOf(signedFixture(dir, execFileSync, writeFileSync, readFileSync));
      const pdfsig = (bytes: Uint8Array) => {
        writeFileSync(join(dir, 'check.pdf'), bytes);
        try {
          return execFileSync('pdfsig', [join(dir, 'check.pdf')], { encoding: 'utf8' });
        } catch (error) {
          return String((error as { stdout?: string }).stdout ?? error);
        }
      };
      expect(pdfsig(signed)).toContain('Signature is Valid');
      // "SIGNEDSECRET" at 18 pt from x = 72 + the width of "Signed "
      const out = await applyRedactionMarks(signed, [{ page: 0, rects: [[130, 695, 260, 720]], color: '#000000' }]);
      expect(pdfsig(out)).not.toContain('Signature is Valid');
      expect(recoverableWords(out, ['SIGNEDSECRET'])).toEqual([]);
      expect(pageTexts(out)[0]).toContain('Public line stays');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test('overlay text in Arabic is written with the Arabic face, inside its box', async () => {
    const require = createRequire(import.meta.url);
    const files: Partial<Record<FaceKey, string>> = {
      'latin-400': '@fontsource/inter/files/inter-latin-400-normal.woff',
      'arabic-400': '@fontsource/ibm-plex-sans-arabic/files/ibm-plex-sans-arabic-arabic-400-normal.woff',
    };
    const fonts = async (key: FaceKey) => new Uint8Array(readFileSync(require.resolve(files[key]!)));
    const plain = bytesOf(findFixture());
    const out = await applyRedactionMarks(plain, [{ page: 0, rects: [[70, 690, 300, 725]], color: '#000000', overlayText: 'محجوب' }], { fonts });
    const dir = mkdtempSync(join(tmpdir(), 'pagora-overlay-'));
    try {
      writeFileSync(join(dir, 'out.pdf'), out);
      expect(execFileSync('pdffonts', [join(dir, 'out.pdf')], { encoding: 'utf8' })).toMatch(/IBMPlexSansArabic/);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    // white strokes of the letters in the middle of the black box, nothing but black at its ends
    const box = renderedRegion(out, 1, 70, 792 - 725, 230, 35);
    const light = (x0: number, x1: number) => {
      let n = 0;
      for (let y = 0; y < box.height; y++) for (let x = x0; x < x1; x++) if (box.pixel(x, y)[0] > 128) n++;
      return n;
    };
    expect(light(70, 160)).toBeGreaterThan(20);
    expect(light(0, 40) + light(190, 230)).toBe(0);
    expect(pageTexts(out)[0]).not.toContain('Bravo');
  });

  test('found text is marked to its letters: an even-width estimate would leave the first letter of an address', async () => {
    const doc = await PDFDocument.create();
    const font = await doc.embedFont(StandardFonts.Helvetica);
    const line = 'Contact jo.smith@example.com now';
    const match = 'jo.smith@example.com';
    // The rendering engine's estimate: characters taken as equally wide along the item.
    const width = font.widthOfTextAtSize(line, 16);
    const from = line.indexOf(match) / line.length;
    const to = (line.indexOf(match) + match.length) / line.length;
    const estimate: [number, number, number, number] = [72 + width * from, 660 - 0.22 * 16, 72 + width * to, 660 + 0.88 * 16];
    const plain = bytesOf(findFixture());
    const rough = await applyRedactionMarks(plain, [{ page: 0, rects: [estimate], color: '#000000' }]);
    expect(pageTexts(rough)[0]).toMatch(/Contact j\s/);
    const [[exact]] = await exactTextBoxes(plain, [{ page: 1, match, rects: [estimate] }]);
    const out = await applyRedactionMarks(plain, [{ page: 0, rects: [exact], color: '#000000' }]);
    const text = pageTexts(out)[0];
    expect(text).toMatch(/Contact\s+now/);
    expect(recoverableWords(out, ['jo.smith', 'example.com'])).toEqual([]);
    // text the engine cannot find keeps its estimate
    expect(await exactTextBoxes(plain, [{ page: 1, match: 'not on the page', rects: [estimate] }])).toEqual([[estimate]]);
  });
});
