/**
 * Localisation runtime: the merged English and Arabic dictionaries, lookup with fallbacks and
 * "{name}" placeholders, and the interface language with its writing direction.
 */

export type Lang = 'en' | 'ar';
export type Dict = Record<string, string>;
export type Values = Record<string, string | number>;
export interface AreaDictionary {
  en: Dict;
  ar: Dict;
}

export const LOCALE_KEY = 'pagora.locale';

/** Merges the per-area dictionaries into one flat dictionary per language. */
export function mergeDictionaries(areas: readonly AreaDictionary[]): AreaDictionary {
  const en: Dict = {};
  const ar: Dict = {};
  for (const area of areas) {
    Object.assign(en, area.en);
    Object.assign(ar, area.ar);
  }
  return { en, ar };
}

const PLACEHOLDER = /\{(\w+)\}/g;

/** Fills every placeholder whose word is a field of `values`; the others stay as they are. */
export function fill(text: string, values?: Values): string {
  if (!values) return text;
  return text.replace(PLACEHOLDER, (whole, word: string) =>
    Object.prototype.hasOwnProperty.call(values, word) ? String(values[word]) : whole,
  );
}

/** The text of `lang`, else the English text, else the key itself; placeholders filled. */
export function lookup(dicts: AreaDictionary, lang: Lang, key: string, values?: Values): string {
  const text = dicts[lang][key] ?? dicts.en[key] ?? key;
  return fill(text, values);
}

/**
 * A text that depends on a count: the key's form for the count's plural category in `lang`
 * ("{key}.one", "{key}.two", "{key}.few", "{key}.many", "{key}.zero", "{key}.other", as the
 * language's plural rules name them), else its "other" form, else the English forms, else the key.
 * `n` is filled with the count unless `values` gives it (a formatted number).
 */
export function lookupCount(dicts: AreaDictionary, lang: Lang, key: string, count: number, values?: Values): string {
  const form = (l: Lang) => dicts[l][`${key}.${new Intl.PluralRules(intlLocale(l)).select(count)}`] ?? dicts[l][`${key}.other`];
  return fill(form(lang) ?? form('en') ?? key, { n: count, ...values });
}

/** "pagora.locale" when it holds "en" or "ar"; else Arabic for an Arabic browser language; else English. */
export function initialLanguage(stored: string | null, browserLanguage: string | undefined): Lang {
  if (stored === 'en' || stored === 'ar') return stored;
  if (browserLanguage && browserLanguage.toLowerCase().startsWith('ar')) return 'ar';
  return 'en';
}

export function directionOf(lang: Lang): 'rtl' | 'ltr' {
  return lang === 'ar' ? 'rtl' : 'ltr';
}

/** The BCP 47 locale used for numbers and dates: Arabic keeps Latin digits. */
export function intlLocale(lang: Lang): string {
  return lang === 'ar' ? 'ar-u-nu-latn' : 'en';
}
