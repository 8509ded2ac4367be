/**
 * Glyph advances measured in the fonts the rendering library loaded for the drawn pages. Its text
 * items name their font (`fontName`, the family it registers with the document), so the canvas can
 * set a word in the very glyphs of the page: a justified line's words are then boxed where they are
 * drawn, not where equal shares of the line would put them.
 */
import { setAdvanceMeasure, type TextItemLike } from './geometry';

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

function measure(item: TextItemLike & { fontName?: string }, text: string): number | null {
  const name = item.fontName;
  if (!name || !familyLoaded(name)) return null;
  if (text.length === 0) return 0;
  context ??= document.createElement('canvas').getContext('2d');
  if (!context) return null;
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
    // all fall back move a lot.
    if (Math.abs(width - mono) > 0.02 * mono) return null;
  }
  // A space counts a quarter em, the usual word space.
  width += (text.length - letters.length) * 25;
  const t = item.transform ?? [1, 0];
  return (width / 100) * (Math.hypot(t[0] ?? 1, t[1] ?? 0) || 1);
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
