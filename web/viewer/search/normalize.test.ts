import { describe, expect, it } from 'vitest';
import { findInText, normalizeForSearch } from './normalize';

describe('normalizeForSearch', () => {
  const pairs: [input: string, expected: string, caseSensitive?: boolean][] = [
    ['مُحَمَّدٌ', 'محمد'], // harakat, shadda, tanween
    ['كتـــاب', 'كتاب'], // tatweel
    ['أحمد إبراهيم آمن ٱلله', 'احمد ابراهيم امن الله'], // alef variants
    ['على', 'علي'], // alef maksura
    ['الرَّحْمَٰنِ ۖ', 'الرحمن'], // superscript alef, Quranic sign
    ['مدرسة مؤمن شيء پیش', 'مدرسة مؤمن شيء پیش'], // teh marbuta, hamza forms, Persian letters stay
    ['٠١٢٣', '٠١٢٣'], // Arabic-Indic digits are kept
    ['Résumé Ñandú Ærø', 'resume nandu ærø'],
    ['Résumé', 'Resume', true],
    ['e\u0301', 'e'], // decomposed accent
    ['  two\n\t words \n', 'two words'],
    ['a \u0651 b', 'a b'], // a mark alone between spaces does not double the space
    ['\u064E\u064E', ''],
    ['İstanbul', 'istanbul'],
  ];
  it.each(pairs)('%j → %j', (input, expected, caseSensitive) => {
    expect(normalizeForSearch(input, { caseSensitive }).text).toBe(expected);
  });

  it('maps every output character to the input character it came from', () => {
    const { text, map } = normalizeForSearch(' ذَهَبَ  وَ');
    expect(text).toBe('ذهب و');
    expect([...map]).toEqual([1, 3, 5, 7, 9]);
  });

  it('keeps diacritics when asked to', () => {
    expect(normalizeForSearch('مُحَمَّد Café', { ignoreDiacritics: false }).text).toBe('مُحَمَّد café');
  });
});

describe('findInText', () => {
  const spans = (text: string, query: string, options = {}) =>
    findInText(text, query, options).map(([s, e]) => text.slice(s, e));

  it.each([
    ['Arabic: bare query finds the vowelled word', 'قال مُحَمَّدٌ ذلك', 'محمد', {}, ['مُحَمَّدٌ']],
    ['Arabic: vowelled query finds the bare word', 'قال محمد ذلك', 'مُحَمَّد', {}, ['محمد']],
    ['Arabic: hamza alef in the query, plain alef in the text', 'احمد', 'أحمد', {}, ['احمد']],
    ['Arabic: alef maksura against yeh', 'في الكرسي', 'الكرسى', {}, ['الكرسي']],
    ['Arabic: tatweel in the query', 'الكتاب', 'الكتـــاب', {}, ['الكتاب']],
    ['Arabic-Indic digits find only themselves', 'عام ٢٠٢٤ أو 2024', '٢٠٢٤', {}, ['٢٠٢٤']],
    ['Latin accents folded', 'my résumé', 'resume', {}, ['résumé']],
    ['Match Case', 'resume Resume', 'Resume', { caseSensitive: true }, ['Resume']],
    ['Match Case keeps accents folded', 'Résumé', 'Resume', { caseSensitive: true }, ['Résumé']],
    ['overlapping hits', 'aaa', 'aa', {}, ['aa', 'aa']],
    ['whole word: prefix not found', 'searching search', 'search', { wholeWord: true }, ['search']],
    ['whole word: next to punctuation', '(search), search.', 'search', { wholeWord: true }, ['search', 'search']],
    ['whole word: Arabic prefix not found', 'الكتاب كتاب', 'كتاب', { wholeWord: true }, ['كتاب']],
    ['whole word: digits are word characters', 'a1 a', 'a', { wholeWord: true }, ['a']],
    ['line break counts as one space', 'end of the\nline here', 'the line', {}, ['the\nline']],
    ['query is trimmed', 'one two', '  two ', {}, ['two']],
    ['spaces only find nothing', 'a b', '   ', {}, []],
  ] as const)('%s', (_name, text, query, options, expected) => {
    expect(spans(text, query, options)).toEqual(expected);
  });

  it('extends a hit over the diacritics after its last letter, but not over tatweel', () => {
    const text = 'كتبَ كتبـ';
    expect(findInText(text, 'كتب')).toEqual([
      [0, 4],
      [5, 8],
    ]);
  });

  it('maps spans past characters outside the basic plane', () => {
    const text = '𝐀 café 𝐁';
    const [[s, e]] = findInText(text, 'cafe');
    expect(text.slice(s, e)).toBe('café');
  });
});
