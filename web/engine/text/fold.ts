/**
 * Folding of compatibility characters to the letters a reader types: Arabic presentation forms
 * (U+FB50–U+FDFF, U+FE70–U+FEFF) become base letters, ligatures become their letters, and the
 * few Latin, Greek and Hebrew compatibility characters that extraction commonly yields (ﬁ, µ,
 * no-break and typographic spaces) become their plain forms. Every output character remembers the
 * input character it came from, so matches on folded text map back to the text as extracted.
 */

export interface FoldedText {
  text: string;
  /** For each UTF-16 unit of `text`, the UTF-16 index in the input of the character it came from. */
  map: Int32Array;
}

/** Characters that are folded; everything else passes through unchanged. */
const FOLDED = /[\u00a0\u00b5\u037e\u0eb3\u2000-\u200a\u202f\u2126\ufb00-\ufb06\ufb1d-\ufdff\ufe70-\ufeff]/;

const ZERO_WIDTH_NO_BREAK_SPACE = 0xfeff;

function isCombiningMark(cp: number): boolean {
  return (cp >= 0x064b && cp <= 0x065f) || cp === 0x0670 || (cp >= 0x0300 && cp <= 0x036f) || (cp >= 0x05b0 && cp <= 0x05c7);
}

const cache = new Map<string, string>();

/** The folded form of one character ('' when it is dropped). */
export function foldChar(ch: string): string {
  let out = cache.get(ch);
  if (out !== undefined) return out;
  const cp = ch.codePointAt(0)!;
  if (cp === ZERO_WIDTH_NO_BREAK_SPACE) out = '';
  else {
    out = ch.normalize('NFKC');
    // The isolated forms of harakat and shadda ligatures decompose to a space and the mark: the
    // mark belongs to the letter before it, so the space is dropped.
    if (out.length > 1 && out[0] === ' ' && isCombiningMark(out.codePointAt(1)!)) out = out.slice(1);
  }
  cache.set(ch, out);
  return out;
}

export function needsFolding(text: string): boolean {
  return FOLDED.test(text);
}

/** Folds `text`; characters outside the folded set are kept as they are. */
export function foldText(text: string): FoldedText {
  if (!needsFolding(text)) {
    const map = new Int32Array(text.length);
    for (let i = 0; i < text.length; i++) map[i] = i;
    return { text, map };
  }
  let out = '';
  const map: number[] = [];
  for (let i = 0; i < text.length; ) {
    const cp = text.codePointAt(i)!;
    const width = cp > 0xffff ? 2 : 1;
    const ch = text.slice(i, i + width);
    const folded = FOLDED.test(ch) ? foldChar(ch) : ch;
    for (let k = 0; k < folded.length; k++) map.push(i);
    out += folded;
    i += width;
  }
  return { text: out, map: Int32Array.from(map) };
}
