import { expect, test } from 'vitest';
import { engineMessageKey } from './messages';
import { engineMessages, InvalidPdfError, PasswordRequiredError } from './pdfium/errors';
import { organizeMessages } from './pages/organize';
import dict from '../shell/i18n/dict/engine';
import { fill } from '../shell/i18n/runtime';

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

test('the fixed texts of the processing worker are in the dictionary too', async () => {
  const { dictionaries } = await import('../shell/i18n');
  const { jobMessages } = await import('./jobs/protocol');
  const { renderMessages } = await import('../worker/render');
  const { compressMessages } = await import('../worker/compress/compress');
  const { default: compress } = await import('../tools/compress/compress.dict');
  const en: Record<string, string> = { ...dictionaries.en, ...compress.en };
  const ar: Record<string, string> = { ...dictionaries.ar, ...compress.ar };
  for (const text of [jobMessages.stopped, renderMessages.outOfMemory, compressMessages.encrypted]) {
    const found = engineMessageKey(text);
    expect(found, text).not.toBeNull();
    expect(en[found!.key]).toBe(text);
    expect(ar[found!.key]).toMatch(/[\u0600-\u06ff]/);
  }
});
