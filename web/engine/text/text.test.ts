import { describe, expect, it } from 'vitest';
import { foldText } from './fold';
import { sourceRange, toLogicalItems, type PlacedItem } from './items';
import { toLogicalOrder, type PlacedChar } from './logical';
import { resolveDirections, scriptRuns, textDirection, visualRuns } from './script';

describe('script and direction rules', () => {
  it.each([
    ['مرحبا world', 'rtl'],
    ['hello عالم', 'ltr'],
    ['123 ٤٥', 'rtl'],
    ['(— 42 —)', 'ltr'],
    ['', 'ltr'],
    ['שלום', 'rtl'],
    ['日本', 'ltr'],
  ])('direction of %j is %s', (text, dir) => {
    expect(textDirection(text)).toBe(dir);
  });

  it('neutrals take their neighbours when both agree, else the base direction', () => {
    expect(resolveDirections('ab - cd', 'rtl').join('')).toBe('LLLLLLL');
    expect(resolveDirections('ab - جد', 'rtl').join('')).toBe('LLRRRRR');
    expect(resolveDirections('ab - جد', 'ltr').join('')).toBe('LLLLLRR');
    // Arabic-Indic digits keep their order: they resolve as left to right.
    expect(resolveDirections('عام ٢٠٢٤', 'rtl').join('')).toBe('RRRRLLLL');
  });

  it('splits mixed text into visual runs, drawn left to right', () => {
    expect(visualRuns('السعر 25 دولار (تقريبا)')).toEqual([
      // Run text stays in reading order (shaping lays it out); brackets take their partners.
      { text: ' دولار )تقريبا(', dir: 'rtl' },
      { text: '25', dir: 'ltr' },
      { text: 'السعر ', dir: 'rtl' },
    ]);
    expect(visualRuns('Total: المجموع 5')).toEqual([
      { text: 'Total: ', dir: 'ltr' },
      { text: 'المجموع', dir: 'rtl' },
      { text: ' 5', dir: 'ltr' },
    ]);
  });

  it('splits a run by script, spaces following the text before them', () => {
    expect(scriptRuns({ text: 'abc عربي def', dir: 'ltr' })).toEqual([
      { text: 'abc ', script: 'latin' },
      { text: 'عربي ', script: 'arabic' },
      { text: 'def', script: 'latin' },
    ]);
    expect(scriptRuns({ text: 'عربي Plex', dir: 'rtl' }).map((p) => p.script)).toEqual(['latin', 'arabic']);
  });
});

describe('folding presentation forms', () => {
  it.each([
    ['\uFE8D\uFEDF\uFEDC\uFE98\uFE8E\uFE8F', 'الكتاب'],
    ['\uFEFB', 'لا'], // lam-alef ligature
    ['\uFDF2', 'الله'],
    ['\uFCCB', 'لخ'],
    ['\uFE70', '\u064B'], // isolated fathatan: the mark, without the space the decomposition adds
    ['a\uFEFFb', 'ab'], // zero-width no-break space
    ['\uFB01nd', 'find'],
    ['a\u00A0b', 'a b'],
    ['plain عربي', 'plain عربي'],
  ])('%j → %j', (input, expected) => {
    expect(foldText(input).text).toBe(expected);
  });

  it('maps each folded character to its source character', () => {
    const { text, map } = foldText('x\uFEFB\uFE8Fy');
    expect(text).toBe('xلاby'.replace('b', 'ب'));
    expect([...map]).toEqual([0, 1, 1, 2, 3]);
  });
});

/** Characters laid left to right at 10 points a character, in the order given. */
function laid(text: string, y = 0, step = 10): PlacedChar[] {
  return Array.from(text, (ch, i) => ({ ch, x0: i * step, x1: i * step + step, y0: y, y1: y + 12 }));
}
const textOf = (chars: readonly PlacedChar[]) => chars.map((c) => c.ch).join('');

describe('reading order of characters', () => {
  it('reverses right-to-left text drawn left to right, keeping numbers and Latin words', () => {
    // What a visual-order file holds for "عام 2024 في (مصر)": the glyphs from the left edge, the
    // brackets as drawn (the opening bracket of right-to-left text has the shape of ")").
    const visual = laid('(رصم) يف 2024 ماع');
    expect(textOf(toLogicalOrder(visual))).toBe('عام 2024 في (مصر)');
    const mixed = laid('Invoice باتكلا no 7');
    expect(textOf(toLogicalOrder(mixed))).toBe('Invoice الكتاب no 7');
  });

  it('leaves text already in reading order alone', () => {
    // Logical order: each character drawn to the left of the one before.
    const logical = Array.from('الكتاب', (ch, i) => ({ ch, x0: 100 - i * 10, x1: 110 - i * 10, y0: 0, y1: 12 }));
    expect(toLogicalOrder(logical)).toBe(logical);
    const latin = laid('plain text');
    expect(toLogicalOrder(latin)).toBe(latin);
  });

  it('reorders each line on its own', () => {
    const chars = [...laid('ىلوأ'), ...laid('ةيناث', 30)];
    expect(textOf(toLogicalOrder(chars))).toBe('أولىثانية');
  });
});

function item(str: string, x: number, width: number, extra: Partial<PlacedItem> = {}): PlacedItem {
  return { str, transform: [20, 0, 0, 20, x, 700], width, height: 20, dir: 'rtl', ...extra };
}

describe('reading order of text items', () => {
  it('orders the words of a justified right-to-left line drawn left to right, and folds them', () => {
    const items = [
      item('\uFE8D\uFEDF\uFEC4\uFE8E\uFEEE\uFEDF\uFE94', 100, 54),
      item(' ', 154, 40, { dir: 'ltr' }),
      item('\uFECB\uFEE0\uFEF0', 194, 31),
      item(' ', 225, 40, { dir: 'ltr' }),
      item('\uFE8D\uFEDF\uFEDC\uFE98\uFE8E\uFE8F', 265, 53, { hasEOL: true }),
      item('next', 100, 40, { dir: 'ltr', transform: [20, 0, 0, 20, 100, 650] }),
    ];
    const out = toLogicalItems(items);
    expect(out.map((i) => i.str).join('')).toBe('الكتاب على الطاولةnext');
    expect(out.map((i) => !!i.hasEOL)).toEqual([false, false, false, false, true, false]);
    // The first word read is the one drawn at the right.
    expect(out[0].transform![4]).toBe(265);
    expect(sourceRange(out[0], 2, 4)).toEqual({ str: items[4].str, from: 2, to: 4 });
  });

  it('supplies the spaces of a line drawn glyph by glyph from the right', () => {
    const glyphs = ['ب', 'ا', 'ب', 'ع', 'ل', 'ى'];
    const xs = [200, 190, 180, 160, 150, 140];
    const items = glyphs.map((g, i) => item(g, xs[i], 10));
    const out = toLogicalItems(items);
    expect(out.map((i) => i.str).join('')).toBe('باب على');
    expect([...out[2].source!.index]).toEqual([0, -1]);
    expect(sourceRange(out[2], 1, 2)).toBeNull();
  });

  it('keeps lines without right-to-left text exactly as they were', () => {
    const items = [item('Hello', 300, 50, { dir: 'ltr' }), item('world', 100, 50, { dir: 'ltr' })];
    const out = toLogicalItems(items);
    expect(out.map((i) => i.str)).toEqual(['Hello', 'world']);
    expect(out.every((i) => i.source === undefined)).toBe(true);
  });

  it('keeps a number inside a right-to-left line left to right', () => {
    const items = [item('دولار', 100, 40), item(' ', 140, 5, { dir: 'ltr' }), item('25', 145, 15, { dir: 'ltr' }), item(' ', 160, 5, { dir: 'ltr' }), item('السعر', 165, 40)];
    expect(toLogicalItems(items).map((i) => i.str).join('')).toBe('السعر 25 دولار');
  });
});
