/**
 * The faces a PDF being written draws its text with, and drawing of mixed Arabic and Latin text
 * with them. One set per document: each face is embedded (subsetted) once and reused. Text is
 * split into visual runs and script runs; Latin pieces use the Latin face of the style, Arabic
 * pieces the Arabic face (bold or regular; there is no italic Arabic face).
 */
import type { Color, PDFDocument, PDFFont, PDFPage } from 'pdf-lib';
import type { FontKey } from '../jobs/protocol';
import { loadFontkit } from './fontkit';
import { isRtlCode, scriptRuns, textDirection, visualRuns, type Direction, type Script } from './script';

export type FaceKey = FontKey;

export interface TextStyleFlags {
  bold?: boolean;
  italic?: boolean;
}

export function faceKey(script: Script, style: TextStyleFlags = {}): FaceKey {
  const weight = style.bold ? '700' : '400';
  if (script === 'arabic') return `arabic-${weight}`;
  return style.italic ? `latin-${weight}-italic` : `latin-${weight}`;
}

/** Glyphs whose character list was already turned around (per face object, shared by documents). */
const reversedGlyphs = new WeakSet<object>();

interface Embedder {
  font: { layout(text: string, features?: unknown): { glyphs: { codePoints: number[] }[] }; hasGlyphForCodePoint?(codePoint: number): boolean };
  fontFeatures?: unknown;
}

/**
 * Readers take right-to-left text drawn left to right and reverse it. A ligature's list of
 * characters (from which the text-extraction map is written) would be reversed with it, so it is
 * stored reversed once, for every glyph that stands for more than one character.
 */
function reverseLigatures(font: PDFFont, text: string): void {
  const embedder = (font as unknown as { embedder?: Embedder }).embedder;
  if (!embedder?.font?.layout) return;
  for (const glyph of embedder.font.layout(text, embedder.fontFeatures).glyphs) {
    if (glyph.codePoints.length > 1 && !reversedGlyphs.has(glyph)) {
      glyph.codePoints.reverse();
      reversedGlyphs.add(glyph);
    }
  }
}

export interface DrawTextOptions extends TextStyleFlags {
  x: number;
  y: number;
  size: number;
  color?: Color;
  /** Base direction; by default the direction of the text. */
  dir?: Direction;
  /**
   * The horizontal scaling (percent) the caller set in the content stream: pieces after the first
   * start where the scaled pieces before them end.
   */
  horizontalScaling?: number;
}

/** One piece as it is handed to the face, in the order the face will lay it out. */
interface Piece {
  text: string;
  script: Script;
}

/**
 * The pieces of a text in drawing order, left to right. The shaping engine lays any piece of
 * Arabic script out from the right, so Arabic-Indic digits (which read left to right) are handed
 * over reversed; neutral Latin pieces inside right-to-left runs (brackets, stops) are reversed
 * here because no shaping will.
 */
function piecesOf(text: string, base: Direction): Piece[] {
  const out: Piece[] = [];
  for (const run of visualRuns(text, base)) {
    for (const piece of scriptRuns(run)) {
      const flip = run.dir === 'ltr' ? piece.script === 'arabic' : piece.script === 'latin';
      out.push({ text: flip ? Array.from(piece.text).reverse().join('') : piece.text, script: piece.script });
    }
  }
  return out;
}

export class FontSet {
  private readonly faces = new Map<FaceKey, Promise<PDFFont>>();
  private fontkit: Promise<void> | null = null;

  constructor(
    private readonly doc: PDFDocument,
    private readonly fonts: (key: FaceKey) => Promise<Uint8Array>,
  ) {}

  /** The embedded face for a key, embedded on first use. */
  face(key: FaceKey): Promise<PDFFont> {
    let face = this.faces.get(key);
    if (!face) {
      this.fontkit ??= loadFontkit().then((fontkit) => this.doc.registerFontkit(fontkit));
      const registered = this.fontkit;
      // A font engine that could not be loaded is asked for again by the next face.
      registered.catch(() => {
        if (this.fontkit === registered) this.fontkit = null;
      });
      face = Promise.all([registered, this.fonts(key)]).then(([, bytes]) => this.doc.embedFont(bytes, { subset: true }));
      this.faces.set(key, face);
      // A failed face is tried again next time.
      face.catch(() => this.faces.delete(key));
    }
    return face;
  }

  /** Width of the text at a size: its script runs measured with their faces. */
  async measure(text: string, size: number, style: TextStyleFlags = {}, dir: Direction = textDirection(text)): Promise<number> {
    let width = 0;
    for (const piece of piecesOf(text, dir)) width += (await this.face(faceKey(piece.script, style))).widthOfTextAtSize(piece.text, size);
    return width;
  }

  /**
   * Whether the faces have a glyph for every visible character of the text: a character without
   * one would be drawn as an empty box and read back as the wrong character.
   */
  async canDraw(text: string, style: TextStyleFlags = {}): Promise<boolean> {
    for (const piece of piecesOf(text, textDirection(text))) {
      const font = (await this.face(faceKey(piece.script, style))) as unknown as { embedder?: Embedder };
      const has = font.embedder?.font?.hasGlyphForCodePoint;
      if (!has) continue;
      for (const ch of piece.text) {
        const cp = ch.codePointAt(0)!;
        if (/\s/.test(ch) || cp < 0x20 || (cp >= 0x200b && cp <= 0x200f) || cp === 0xfeff) continue;
        if (!has.call(font.embedder!.font, cp)) return false;
      }
    }
    return true;
  }

  /** Draws one line of text from (x, y) rightwards; returns its width. */
  async drawText(page: PDFPage, text: string, options: DrawTextOptions): Promise<number> {
    const scale = (options.horizontalScaling ?? 100) / 100;
    let x = options.x;
    for (const piece of piecesOf(text, options.dir ?? textDirection(text))) {
      const font = await this.face(faceKey(piece.script, options));
      // The writer adds a new font resource to the page each time a font is passed to it; the page
      // keeps its current font, so it is set only when the face changes.
      if ((page as unknown as { font?: PDFFont }).font !== font) page.setFont(font);
      page.drawText(piece.text, { x, y: options.y, size: options.size, color: options.color });
      if (piece.script === 'arabic' && Array.from(piece.text).some((ch) => isRtlCode(ch.codePointAt(0)!))) reverseLigatures(font, piece.text);
      x += font.widthOfTextAtSize(piece.text, options.size) * scale;
    }
    return x - options.x;
  }
}
