/**
 * Glyph advances measured in the fonts the rendering library loaded for the drawn pages. Its text
 * items name their font (`fontName`, the family it registers with the document), so the canvas can
 * set a word in the very glyphs of the page: a justified line's words are then boxed where they are
 * drawn, not where equal shares of the line would put them.
 */
import { setAdvanceMeasure, type TextItemLike } from './geometry';

/** Fonts common in documents of the scripts whose letters vary most in width (Arabic), then the system's. */
const GENERAL_FONT = '100px "Noto Sans Arabic", "Segoe UI", Arial, sans-serif';

const loadedFamilies = new Set<string>();
let stale = true;
let context: CanvasRenderingContext2D | null = null;
const listeners = new Set<() => void>();

function familyLoaded(name: string): boolean {
  if (stale) {
    loadedFamilies.clear();
    for (const face of document.fonts) if (face.status === 'loaded') loadedFamilies.add(face.family.replace(/^["']|["']$/g, ''));
    stale = false;
  }
  return loadedFamilies.has(name);
}

const JOINING_SCRIPT = /[\u0600-\u06ff\u0750-\u077f\u08a0-\u08ff\ufb50-\ufdff\ufe70-\ufeff]/;

/** The text's advance in a general font, shaped as its script is written: proportions only. */
function general(text: string, size: number): { width: number; ownFont: boolean } | null {
  if (!context) return null;
  context.fontKerning = 'normal';
  context.textRendering = 'auto';
  context.font = GENERAL_FONT;
  return { width: (context.measureText(text).width / 100) * size, ownFont: false };
}

function measure(item: TextItemLike & { fontName?: string }, text: string): { width: number; ownFont: boolean } | null {
  const name = item.fontName;
  if (!name || !familyLoaded(name)) return null;
  if (text.length === 0) return { width: 0, ownFont: true };
  context ??= document.createElement('canvas').getContext('2d');
  if (!context) return null;
  const size = Math.hypot(item.transform?.[0] ?? 1, item.transform?.[1] ?? 0) || 1;
  // Arabic on a page is drawn in the joined forms its letters take, but the text names the bare
  // letters: the page font would measure them unjoined. A general font joins them as drawn.
  if (JOINING_SCRIPT.test(text)) return general(text, size);
  // The page sets glyphs one by one at their advances: no kerning, no ligatures.
  context.fontKerning = 'none';
  context.textRendering = 'optimizeSpeed';
  // The library may give a font's glyphs codes of its own (private use) instead of the letters'
  // code points: then the letters fall back to other fonts, which two different fallbacks tell.
  // Spaces are left out of that test: a font often has none (the gap is a move), and whatever
  // width a space gets here, the line's width left over goes to its spaces.
  const letters = text.replace(/[\s\u00a0]/g, '');
  let width = 0;
  if (letters) {
    context.font = `100px "${name}", monospace`;
    const mono = context.measureText(letters).width;
    context.font = `100px "${name}", serif`;
    width = context.measureText(letters).width;
    // A stray sign the font lacks (a hyphen under another code point) moves little; letters that
    // all fall back move a lot: then a general font tells at least how wide they are to each other.
    if (Math.abs(width - mono) > 0.02 * mono) return general(text, size);
  }
  // A space counts a quarter em, the usual word space.
  width += (text.length - letters.length) * 25;
  return { width: (width / 100) * size, ownFont: true };
}

let installed = false;

/** Measures search boxes on the page fonts from now on. */
export function installPageFontMeasure(): void {
  if (installed || typeof document === 'undefined' || !document.fonts) return;
  installed = true;
  document.fonts.addEventListener('loadingdone', () => {
    stale = true;
    for (const l of listeners) l();
  });
  setAdvanceMeasure(measure);
}

/** Calls `listener` whenever more page fonts have loaded; returns the unsubscribe function. */
export function onPageFontsLoaded(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
