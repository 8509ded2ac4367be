/**
 * The patterns Find & Redact looks for, in chip order. Digits include the Arabic-Indic and extended
 * Arabic-Indic ones, and word boundaries treat those digits as word characters, so a phone number,
 * card number or date written in Arabic digits is found like one in Latin digits; on Latin text
 * each expression matches exactly what its plain form ([0-9] digits, \b boundaries) matches.
 */

export const PATTERN_KEYS = ['email', 'phone', 'url', 'iban', 'card', 'date'] as const;
export type PatternKey = (typeof PATTERN_KEYS)[number];

/** Latin, Arabic-Indic and extended Arabic-Indic digits. */
const D = '0-9\\u0660-\\u0669\\u06F0-\\u06F9';
/** Word characters: \w and the Arabic-Indic digits. */
const W = `[\\w${D.slice(3)}]`;
/** A word boundary for that set of word characters. */
const B = `(?:(?<=${W})(?!${W})|(?<!${W})(?=${W}))`;

const SOURCES: Record<PatternKey, { source: string; flags: string }> = {
  email: { source: '[\\w.+-]+@[\\w-]+(?:\\.[\\w-]+)+', flags: 'g' },
  phone: { source: `(?:\\+|00)?[${D}][${D}\\s().-]{7,}[${D}]`, flags: 'g' },
  url: { source: '\\bhttps?:\\/\\/\\S+|\\bwww\\.\\S+', flags: 'gi' },
  // Case-sensitive: IBANs are written in capitals.
  iban: { source: '\\b[A-Z]{2}\\d{2}(?:\\s?[A-Z0-9]{4}){2,7}(?:\\s?[A-Z0-9]{1,4})?\\b', flags: 'g' },
  card: { source: `${B}(?:[${D}][ -]?){13,19}${B}`, flags: 'g' },
  date: { source: `${B}[${D}]{1,4}[/.-][${D}]{1,2}[/.-][${D}]{1,4}${B}`, flags: 'g' },
};

/** The pattern's expression (a new object each time: global expressions keep their position). */
export function patternExpression(key: PatternKey): RegExp {
  const { source, flags } = SOURCES[key];
  return new RegExp(source, flags);
}
