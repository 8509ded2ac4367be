import { beforeAll, describe, expect, it } from 'vitest';
import { PDFDocument } from 'pdf-lib';
import { configurePdfiumForNode } from '../pdfium/nodeLoader';
import { pdftotext, runTool } from '../pdfium/testkit';
import { analyseDocument } from '../../worker/layout/analyse';
import { FontSet, faceKey, type FaceKey } from './fontSet';
import { faceBytes } from './testkit';

const loads: FaceKey[] = [];
const fonts = async (key: FaceKey) => {
  loads.push(key);
  return faceBytes(key);
};

beforeAll(() => configurePdfiumForNode());

describe('font set', () => {
  it('picks the face for a script and style; Arabic has no italic', () => {
    expect(faceKey('latin', { bold: true, italic: true })).toBe('latin-700-italic');
    expect(faceKey('arabic', { bold: true, italic: true })).toBe('arabic-700');
    expect(faceKey('arabic')).toBe('arabic-400');
  });

  it('draws mixed lines that independent readers and our layout read back in order', async () => {
    const lines = ['السعر 25 دولار (تقريبا)', 'لا تنسى العدد ٢٠٢٤ في Report', 'Plain Latin text, bold'];
    const doc = await PDFDocument.create();
    const set = new FontSet(doc, fonts);
    const page = doc.addPage([612, 792]);
    for (const [k, text] of lines.entries()) {
      const width = await set.drawText(page, text, { x: 60, y: 700 - k * 40, size: 18, bold: k === 2 });
      expect(width).toBeCloseTo(await set.measure(text, 18, { bold: k === 2 }), 3);
    }
    expect(await set.face('arabic-400')).toBe(await set.face('arabic-400'));
    expect(loads.filter((k) => k === 'arabic-400')).toHaveLength(1);
    const bytes = await doc.save();
    expect(runTool('qpdf', ['--check', '{file}'], bytes)).toContain('No syntax or stream encoding errors');

    const [read] = (await analyseDocument(bytes)).pages;
    expect(read.lines.map((l) => l.text)).toEqual(lines);
    const poppler = pdftotext(bytes);
    expect(poppler).toContain('Plain Latin text, bold');
    expect(poppler).toContain('٢٠٢٤');
    expect(poppler).toMatch(/لا تنسى/);
  });
});
