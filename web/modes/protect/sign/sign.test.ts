import { describe, expect, test } from 'vitest';
import { layoutAppearance } from './appearance';
import { canCreate } from './ids';
import { boxToPdf } from './placement';
import { verdictOf } from './verdict';

describe('the verdict of a signature', () => {
  const base = { error: undefined as string | undefined, digestOk: true, signatureOk: true as boolean | null, coversWholeFile: true };
  test.each([
    ['valid over the whole file', {}, 'valid'],
    ['valid, later revisions added', { coversWholeFile: false }, 'modified'],
    ['signed bytes changed', { digestOk: false }, 'invalid'],
    ['signature value wrong', { signatureOk: false }, 'invalid'],
    // Only a check that ran and passed counts: a signature that could not be checked is never valid.
    ['signature not checkable', { signatureOk: null }, 'invalid'],
    ['digest changed and more added', { digestOk: false, coversWholeFile: false }, 'invalid'],
    ['contents not readable', { error: 'No signer information.', digestOk: false, signatureOk: null, coversWholeFile: false }, 'unsupported'],
  ])('%s', (_, change, verdict) => {
    expect(verdictOf({ ...base, ...change })).toBe(verdict);
  });
});

test.each([
  ['Ada', 'abc', 'abc', false],
  ['Ada', 'abcd', 'abcd', true],
  ['Ada', 'abcd', 'abce', false],
  ['Ada', 'abcd', '', false],
  ['   ', 'abcd', 'abcd', false],
  [' Ada ', 'a b ', 'a b ', true],
])('create with name %j, password %j, confirmation %j: %s', (name, password, confirm, enabled) => {
  expect(canCreate(name, password, confirm)).toBe(enabled);
});

describe('the appearance layout', () => {
  // A measure of 0.6 em per character, like a plain sans face.
  const measure = (text: string, size: number) => text.length * size * 0.6;
  const lines = ['Digitally signed by X', 'Date: 14 Dec 2026, 10:00', 'Reason: Approved'];

  test('an Arabic name is right-aligned in the left half, the details stay left to right on the right', () => {
    const [name, ...details] = layoutAppearance('سارة الأحمد', lines, 200, 56, measure);
    expect(name).toMatchObject({ x: 96, align: 'right', direction: 'rtl', weight: 600, y: 28 });
    for (const d of details) expect(d).toMatchObject({ x: 104, align: 'left', direction: 'ltr', maxWidth: 94 });
    // Three lines of size min(56 / 4, 9) = 9, 11.25 apart and centred on the middle.
    expect(details.map((d) => d.y)).toEqual([28 - 11.25, 28, 28 + 11.25]);
  });

  test('a Latin name starts at the left edge and shrinks until it fits 46% of the width, not below 7', () => {
    const [short] = layoutAppearance('Ada', lines, 200, 56, measure);
    expect(short).toMatchObject({ x: 4, align: 'left', direction: 'ltr', size: Math.min(0.42 * 56, 26) });
    const [long] = layoutAppearance('Bartholomew Fenwick', lines, 200, 56, measure);
    expect(measure('Bartholomew Fenwick', long.size)).toBeLessThanOrEqual(92);
    expect(measure('Bartholomew Fenwick', long.size + 1)).toBeGreaterThan(92);
    const [huge] = layoutAppearance('W'.repeat(200), lines, 200, 56, measure);
    expect(huge.size).toBeLessThanOrEqual(7);
    expect(huge.size).toBeGreaterThan(6);
  });
});

test('a placed box becomes a PDF rectangle with its corners in order, whichever way the view is turned', () => {
  const box = { left: 10, top: 20, width: 100, height: 30 };
  // Unturned page 792 high at scale 1: y runs upwards.
  expect(boxToPdf(box, (x, y) => [x, 792 - y])).toEqual([10, 742, 110, 772]);
  // A page turned a quarter: view x runs along PDF y, view y along PDF x.
  expect(boxToPdf(box, (x, y) => [y, x])).toEqual([20, 10, 50, 110]);
});
