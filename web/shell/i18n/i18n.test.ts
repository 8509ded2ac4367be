import { describe, expect, it } from 'vitest';
import { dictionaries } from './index';
import { fill, initialLanguage, lookup, lookupCount, mergeDictionaries } from './runtime';
import { formatBytes, formatRelativeTime } from './format';

// Each dictionary file (the shell's and the features') is checked by web/dictionaries.test.ts.
describe('dictionaries', () => {
  it('the merged dictionaries have identical key sets and keep every placeholder', () => {
    const en = Object.keys(dictionaries.en).sort();
    expect(Object.keys(dictionaries.ar).sort()).toEqual(en);
    for (const key of en) {
      const words = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
      expect(words(dictionaries.ar[key]), key).toEqual(words(dictionaries.en[key]));
    }
  });

  it('keys are dotted lower camel case', () => {
    for (const key of Object.keys(dictionaries.en)) expect(key).toMatch(/^[a-z][A-Za-z0-9]*(\.[A-Za-z0-9_]+)+$/);
  });
});

describe('lookup', () => {
  const dicts = mergeDictionaries([
    { en: { 'a.both': 'Both {n}', 'a.enOnly': 'English only' }, ar: { 'a.both': 'كلاهما {n}' } },
  ]);
  it.each([
    ['ar', 'a.both', { n: 3 }, 'كلاهما 3'],
    ['ar', 'a.enOnly', undefined, 'English only'],
    ['en', 'a.missing', undefined, 'a.missing'],
    ['en', 'a.both', undefined, 'Both {n}'],
  ] as const)('%s %s → %s', (lang, key, values, expected) => {
    expect(lookup(dicts, lang, key, values)).toBe(expected);
  });

  it('a counted text takes the plural form of its language, else the English forms, then the key', () => {
    const ar = { 'a.n.zero': 'لا ملفات', 'a.n.two': 'ملفان', 'a.n.other': '{n} ملف' };
    const counted = mergeDictionaries([{ en: { 'a.n.one': '{n} file', 'a.n.other': '{n} files' }, ar }]);
    expect([0, 1, 2, 5].map((n) => lookupCount(counted, 'ar', 'a.n', n))).toEqual(['لا ملفات', '1 ملف', 'ملفان', '5 ملف']);
    expect([1, 2].map((n) => lookupCount(counted, 'en', 'a.n', n))).toEqual(['1 file', '2 files']);
    const dicts = mergeDictionaries([{ en: { 'a.n.one': '{n} file', 'a.n.other': '{n} files' }, ar: {} }]);
    expect(lookupCount(dicts, 'ar', 'a.n', 4, { n: '4' })).toBe('4 files');
    expect(lookupCount(dicts, 'en', 'a.none', 1)).toBe('a.none');
  });

  it('fills only placeholders with a value and leaves the rest', () => {
    expect(fill('{a} and {b} and {a}', { a: 1 })).toBe('1 and {b} and 1');
    expect(fill('{n} pages', { n: 0 })).toBe('0 pages');
    expect(lookup(dictionaries, 'en', 'unit.pages', { n: 3 })).toBe('3 pages');
  });

  it.each([
    ['ar', 'en-US', 'ar'],
    ['en', 'ar-EG', 'en'],
    [null, 'AR', 'ar'],
    [null, 'ar-SA', 'ar'],
    ['fr', 'en-GB', 'en'],
    [null, undefined, 'en'],
  ] as const)('initial language from stored %s and browser %s is %s', (stored, browser, expected) => {
    expect(initialLanguage(stored, browser)).toBe(expected);
  });
});

describe('display formats', () => {
  it.each([
    [0, 'en', '0 B'],
    [1023, 'en', '1,023 B'],
    [1024, 'en', '1 KB'],
    [1536, 'en', '1.5 KB'],
    [10 * 1024 * 1024 + 200 * 1024, 'en', '10.2 MB'],
    [5 * 1024 ** 4, 'en', '5,120 GB'],
    [1536, 'ar', '1.5 KB'],
    [1023, 'ar', '1,023 B'],
  ] as const)('%d bytes in %s reads %s', (bytes, lang, expected) => {
    expect(formatBytes(bytes, lang)).toBe(expected);
  });

  const now = Date.UTC(2026, 11, 13, 12, 0, 0);
  const ago = (seconds: number) => now - seconds * 1000;
  it.each([
    [ago(0), 'en', 'now'],
    [ago(30), 'en', '30 seconds ago'],
    [ago(5 * 60), 'en', '5 minutes ago'],
    [ago(3 * 3600), 'en', '3 hours ago'],
    [ago(86400), 'en', 'yesterday'],
    [ago(3 * 86400), 'en', '3 days ago'],
    [ago(14 * 86400), 'en', '2 weeks ago'],
    [ago(60 * 86400), 'en', '2 months ago'],
    [ago(800 * 86400), 'en', '2 years ago'],
    [ago(86400), 'ar', 'أمس'],
  ] as const)('relative time %#: %s', (then, lang, expected) => {
    expect(formatRelativeTime(then, now, lang)).toBe(expected);
  });

  it('Arabic relative times and sizes keep Latin digits', () => {
    const text = formatRelativeTime(ago(5 * 60), now, 'ar');
    expect(text).toMatch(/5/);
    expect(text).not.toMatch(/[٠-٩]/);
    expect(formatBytes(12 * 1024 * 1024, 'ar')).toBe('12 MB');
  });
});
