import { expect, test } from 'vitest';
import { engineMessageKey } from '../../engine/messages';
import { engineMessages, InvalidPdfError, PasswordRequiredError } from '../../engine/pdfium/errors';
import { organizeMessages } from '../../engine/pages/organize';
import dict from './dict/engine';
import { fill } from './runtime';

test('every engine failure text has a dictionary entry that reproduces it in English', () => {
  const texts: string[] = [
    new PasswordRequiredError(false).message,
    new PasswordRequiredError(true).message,
    new InvalidPdfError().message,
    engineMessages.cannotLoadPage(12),
    organizeMessages.noSuchPage(3),
    organizeMessages.needsOnePage,
    organizeMessages.marginsTooLarge,
    ...Object.values(engineMessages).flatMap((v) => (typeof v === 'string' && !v.startsWith('configurePdfium') ? [v] : [])),
  ];
  for (const text of texts) {
    const found = engineMessageKey(text);
    expect(found, text).not.toBeNull();
    const en = (dict.en as Record<string, string>)[found!.key];
    expect(fill(en, found!.values)).toBe(text);
    expect((dict.ar as Record<string, string>)[found!.key]).toMatch(/[\u0600-\u06ff]/);
  }
  expect(Object.keys(dict.ar).sort()).toEqual(Object.keys(dict.en).sort());
  expect(engineMessageKey('Something else')).toBeNull();
});
