/**
 * How far the words of our layout agree with poppler's (`pdftotext -bbox-layout`): the share of
 * poppler's words that our layout has, with the same text, on a line at the same height. Used by
 * the tests on real-looking documents and by the layout benchmark. Pure: the caller runs poppler.
 */
import { foldText } from '../../engine/text/fold';
import { mirrorBrackets } from '../../engine/text/script';
import type { DocumentLayout } from './types';

export interface PopplerWord {
  text: string;
  yMin: number;
  yMax: number;
}

const ENTITIES: Record<string, string> = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&apos;': "'", '&#39;': "'" };

/** The words of each page of poppler's bbox-layout output, in its order. */
export function parsePopplerWords(xhtml: string): PopplerWord[][] {
  const pages: PopplerWord[][] = [];
  for (const page of xhtml.split(/<page\b/).slice(1)) {
    const words: PopplerWord[] = [];
    for (const m of page.matchAll(/<word xMin="[^"]*" yMin="([^"]*)" xMax="[^"]*" yMax="([^"]*)">([^<]*)<\/word>/g)) {
      words.push({ text: m[3].replace(/&[a-z#0-9]+;/g, (e) => ENTITIES[e] ?? e), yMin: Number(m[1]), yMax: Number(m[2]) });
    }
    pages.push(words);
  }
  return pages;
}

/**
 * A word as a reader types it: poppler gives right-to-left words in drawing order (reversed, in
 * presentation forms), so those are turned around before folding.
 */
export function readerForm(text: string, visual: boolean): string {
  const rtl = /[\u0590-\u065f\u066a-\u06ef\u06fa-\u08ff\ufb1d-\ufdff\ufe70-\ufeff]/.test(text);
  const ordered = visual && rtl ? mirrorBrackets(Array.from(text).reverse().join('')) : text;
  return foldText(ordered).text.normalize('NFC');
}

export interface Agreement {
  words: number;
  matched: number;
  /** Up to 20 of poppler's words that found no partner, for diagnosis. */
  missing: string[];
}

/** Share of poppler's words that our layout has on a line at the same height (page by page). */
export function wordAgreement(layout: DocumentLayout, poppler: PopplerWord[][]): Agreement {
  let words = 0;
  let matched = 0;
  const missing: string[] = [];
  layout.pages.forEach((page, k) => {
    const ours = page.lines.flatMap((line) =>
      line.words.map((w) => ({ text: readerForm(w.text, false), top: line.box.y, bottom: line.box.y + line.box.h, used: false })),
    );
    const byText = new Map<string, typeof ours>();
    for (const w of ours) byText.set(w.text, [...(byText.get(w.text) ?? []), w]);
    for (const word of poppler[page.index] ?? poppler[k] ?? []) {
      words++;
      const mid = (word.yMin + word.yMax) / 2;
      // A word of digits and punctuation inside right-to-left text may be given either way round.
      const forms = [readerForm(word.text, true)];
      if (!/\p{L}/u.test(word.text)) forms.push(mirrorBrackets(Array.from(forms[0]).reverse().join('')));
      const fits = (w: (typeof ours)[number]) => !w.used && mid >= w.top - 1 && mid <= w.bottom + 1;
      const hit = forms.map((f) => (byText.get(f) ?? []).find(fits)).find((w) => w);
      if (hit) {
        hit.used = true;
        matched++;
      } else if (missing.length < 200) missing.push(`${page.index}:${word.text}`);
    }
  });
  return { words, matched, missing };
}
