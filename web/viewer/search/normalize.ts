/**
 * Text normalisation and matching for find-in-document. Matching is tolerant the way readers
 * expect: Arabic diacritics, Quranic signs and tatweel are ignored, the alef variants and alef
 * maksura are folded, and Latin accents are dropped. Every normalised character remembers the
 * page-text character it came from, so matches map back to exact spans of the page text.
 */

export interface NormalizeOptions {
  caseSensitive?: boolean;
  ignoreDiacritics?: boolean;
}

export interface NormalizedText {
  text: string;
  /** For each UTF-16 unit of `text`, the index of the source character it came from. */
  map: Int32Array;
}

export interface MatchOptions {
  caseSensitive?: boolean;
  wholeWord?: boolean;
}

/** A [start, end) span of UTF-16 indexes in the page text. */
export type Span = [number, number];

const TATWEEL = 0x0640;
const ALEF = '\u0627';
const YEH = '\u064A';
const ALEF_VARIANTS = new Set([0x0622, 0x0623, 0x0625, 0x0671]);
const ALEF_MAKSURA = 0x0649;
const LATIN_COMBINING = /[\u0300-\u036F]/g;
const WHITESPACE = /\s/;
const WORD_CHAR = /[\p{L}\p{N}]/u;

/** Arabic harakat, tanween, shadda, sukun, hamza marks, superscript alef and Quranic signs. */
export function isArabicMark(cp: number): boolean {
  return (cp >= 0x064b && cp <= 0x065f) || cp === 0x0670 || (cp >= 0x06d6 && cp <= 0x06ed);
}

/** Marks that belong to the preceding letter and are highlighted with it. */
function isAttachedMark(cp: number): boolean {
  return isArabicMark(cp) || (cp >= 0x0300 && cp <= 0x036f);
}

/** The searchable form of one character ('' when it is ignored entirely). */
function foldChar(ch: string, cp: number, ignoreDiacritics: boolean, caseSensitive: boolean): string {
  let out = ch;
  if (ignoreDiacritics) {
    if (isArabicMark(cp) || cp === TATWEEL) return '';
    if (ALEF_VARIANTS.has(cp)) out = ALEF;
    else if (cp === ALEF_MAKSURA) out = YEH;
    else if (cp >= 0x80) {
      // Decompose, drop the Latin combining accents and compose again, so letters that carry
      // other marks (hamza on waw or yeh, for one) keep their own form.
      out = out.normalize('NFD').replace(LATIN_COMBINING, '');
      if (!out) return '';
      out = out.normalize('NFC');
    }
  }
  return caseSensitive ? out : out.toLowerCase();
}

export function normalizeForSearch(text: string, options: NormalizeOptions = {}): NormalizedText {
  const caseSensitive = options.caseSensitive ?? false;
  const ignoreDiacritics = options.ignoreDiacritics ?? true;
  let out = '';
  const map: number[] = [];
  for (let i = 0; i < text.length; ) {
    const cp = text.codePointAt(i)!;
    const width = cp > 0xffff ? 2 : 1;
    const ch = text.slice(i, i + width);
    if (WHITESPACE.test(ch)) {
      // A run of whitespace (even one interrupted only by ignored marks) becomes one space.
      if (out.length > 0 && !out.endsWith(' ')) {
        out += ' ';
        map.push(i);
      }
    } else {
      const folded = foldChar(ch, cp, ignoreDiacritics, caseSensitive);
      for (let k = 0; k < folded.length; k++) map.push(i);
      out += folded;
    }
    i += width;
  }
  if (out.endsWith(' ')) {
    out = out.slice(0, -1);
    map.pop();
  }
  return { text: out, map: Int32Array.from(map) };
}

function isWordCharAt(text: string, index: number, before: boolean): boolean {
  if (before) {
    if (index <= 0) return false;
    let start = index - 1;
    const unit = text.charCodeAt(start);
    if (unit >= 0xdc00 && unit <= 0xdfff && start > 0) start--;
    return WORD_CHAR.test(String.fromCodePoint(text.codePointAt(start)!));
  }
  if (index >= text.length) return false;
  return WORD_CHAR.test(String.fromCodePoint(text.codePointAt(index)!));
}

/** Where the normalised query occurs in normalised text, overlapping occurrences included. */
export function findNormalized(haystack: NormalizedText, needle: string, source: string, wholeWord: boolean): Span[] {
  const spans: Span[] = [];
  if (!needle) return spans;
  const text = haystack.text;
  for (let at = text.indexOf(needle); at !== -1; at = text.indexOf(needle, at + 1)) {
    const end = at + needle.length;
    if (wholeWord && (isWordCharAt(text, at, true) || isWordCharAt(text, end, false))) continue;
    spans.push(toSourceSpan(haystack.map, at, end, source));
  }
  return spans;
}

/** Maps a match back to the page text and widens it over the marks that follow its last letter. */
function toSourceSpan(map: Int32Array, at: number, end: number, source: string): Span {
  const start = map[at];
  const last = map[end - 1];
  let stop = last + (source.codePointAt(last)! > 0xffff ? 2 : 1);
  while (stop < source.length && isAttachedMark(source.charCodeAt(stop))) stop++;
  return [start, stop];
}

/** The normalised query, or '' when it is empty after trimming. */
export function prepareQuery(query: string, caseSensitive: boolean): string {
  return normalizeForSearch(query.trim(), { caseSensitive, ignoreDiacritics: true }).text;
}

export function findInText(pageText: string, query: string, options: MatchOptions = {}): Span[] {
  const caseSensitive = options.caseSensitive ?? false;
  const needle = prepareQuery(query, caseSensitive);
  if (!needle) return [];
  const haystack = normalizeForSearch(pageText, { caseSensitive, ignoreDiacritics: true });
  return findNormalized(haystack, needle, pageText, options.wholeWord ?? false);
}
