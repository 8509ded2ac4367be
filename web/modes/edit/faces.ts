/**
 * Faces embedded into a document by edit mode, once per document across every edit. Each edit
 * loads the document anew, so a plain subset embedding would add another copy of the face each
 * time text is added or changed. Instead the face's font dictionary records which glyphs of the
 * face its subset holds, in subset order; the next edit rebuilds the subset with those glyphs
 * first (so the codes already written into content streams keep their glyphs) plus the new ones,
 * writes it in place of the old one and drops the old font program.
 */
import {
  CustomFontSubsetEmbedder,
  PDFArray,
  PDFDict,
  PDFFont,
  PDFName,
  PDFNumber,
  PDFRef,
  type PDFContext,
  type PDFDocument,
} from 'pdf-lib';
import { loadFontkit } from '../../engine/text/fontkit';
import type { FaceKey, FontLoader } from './fonts';

/** Which face a font dictionary holds, and its glyphs: [glyph id, n, n code points, …] in subset order. */
const FACE = PDFName.of('PagoraFace');
const GLYPHS = PDFName.of('PagoraGlyphs');

interface Glyph {
  id: number;
  codePoints: number[];
}
interface FontkitFont {
  numGlyphs: number;
  hasGlyphForCodePoint(codePoint: number): boolean;
  getGlyph(id: number, codePoints?: number[]): Glyph;
  layout(text: string, features?: unknown): { glyphs: Glyph[] };
}
/** The parts of the writer's subset embedder this module relies on. */
interface SubsetEmbedder {
  font: FontkitFont;
  fontFeatures?: unknown;
  subset: { includeGlyph(glyph: Glyph | number): number };
  glyphs: Glyph[];
  glyphIdMap: Map<number, number>;
  glyphCache: { invalidate(): void };
  fontName: string;
  customName?: string;
  embedIntoContext(context: PDFContext, ref?: PDFRef): Promise<PDFRef>;
}

/**
 * The six capital letters that mark a font program as a subset ("ABCDEF+Inter-Regular"), made from
 * the glyphs it holds: another subset of the face gets another tag, the same one the same tag.
 */
export function subsetTag(glyphIds: readonly number[]): string {
  let h = 2166136261;
  for (const id of glyphIds) {
    h ^= id & 0xffff;
    h = Math.imul(h, 16777619) >>> 0;
  }
  let tag = '';
  for (let i = 0; i < 6; i++) {
    tag += String.fromCharCode(65 + (h % 26));
    h = Math.floor(h / 26) ^ Math.imul(h, 31) >>> 0;
    h >>>= 0;
  }
  return tag;
}

export class EditFace {
  /** Glyph ids whose character lists are already stored in reading order for right-to-left text. */
  private readonly reversed = new Set<number>();

  constructor(
    readonly key: FaceKey,
    readonly font: PDFFont,
    private readonly embedder: SubsetEmbedder,
  ) {}

  /** Whether the face has a glyph for every visible character of the text. */
  canShow(text: string): boolean {
    for (const ch of text) {
      const cp = ch.codePointAt(0)!;
      if (/\s/.test(ch) || cp < 0x20 || (cp >= 0x200b && cp <= 0x200f) || cp === 0xfeff) continue;
      if (!this.embedder.font.hasGlyphForCodePoint(cp)) return false;
    }
    return true;
  }

  /** Marks glyphs restored from an earlier edit whose character lists were turned around then. */
  markReversed(ids: Iterable<number>): void {
    for (const id of ids) this.reversed.add(id);
  }

  /**
   * Readers take right-to-left text drawn left to right and turn it around. A ligature's characters
   * (from which the text-extraction map is written) would be turned with it, so each ligature of
   * right-to-left text stores its characters reversed, once per glyph.
   */
  reverseLigatures(text: string): void {
    for (const glyph of this.embedder.font.layout(text, this.embedder.fontFeatures).glyphs) {
      if (glyph.codePoints.length > 1 && !this.reversed.has(glyph.id)) {
        glyph.codePoints.reverse();
        this.reversed.add(glyph.id);
      }
    }
  }
}

/** The stored glyph list of a face's font dictionary; null when it is missing or unusable. */
function storedGlyphs(dict: PDFDict, numGlyphs: number): Glyph[] | null {
  const list = dict.lookup(GLYPHS);
  if (!(list instanceof PDFArray)) return null;
  const values = list.asArray().map((v) => (v instanceof PDFNumber ? v.asNumber() : NaN));
  const glyphs: Glyph[] = [];
  for (let i = 0; i < values.length; ) {
    const id = values[i];
    const n = values[i + 1];
    if (!Number.isInteger(id) || id <= 0 || id >= numGlyphs || !Number.isInteger(n) || n < 0) return null;
    const codePoints = values.slice(i + 2, i + 2 + n);
    if (codePoints.length !== n || codePoints.some((c) => !Number.isInteger(c) || c < 0 || c > 0x10ffff)) return null;
    glyphs.push({ id, codePoints });
    i += 2 + n;
  }
  return glyphs;
}

/** Deletes the objects of an earlier embedding of a face: descendant font, descriptor, font program, text map. */
function dropEmbedding(context: PDFContext, dict: PDFDict): void {
  const refs: PDFRef[] = [];
  const add = (value: unknown) => {
    if (value instanceof PDFRef) refs.push(value);
  };
  add(dict.get(PDFName.of('ToUnicode')));
  const descendants = dict.lookup(PDFName.of('DescendantFonts'));
  const first = descendants instanceof PDFArray ? descendants.get(0) : undefined;
  add(first);
  const cid = first ? context.lookup(first) : undefined;
  if (cid instanceof PDFDict) {
    const descriptorRef = cid.get(PDFName.of('FontDescriptor'));
    add(descriptorRef);
    const descriptor = descriptorRef ? context.lookup(descriptorRef) : undefined;
    if (descriptor instanceof PDFDict) {
      for (const file of ['FontFile', 'FontFile2', 'FontFile3']) add(descriptor.get(PDFName.of(file)));
    }
  }
  for (const ref of refs) context.delete(ref);
}

/** One per document being written: each face is embedded (or re-embedded) once and reused. */
export class EditFaces {
  private readonly faces = new Map<FaceKey, Promise<EditFace>>();
  private existing: Map<string, PDFRef> | null = null;

  constructor(
    private readonly doc: PDFDocument,
    private readonly load: FontLoader,
  ) {}

  face(key: FaceKey): Promise<EditFace> {
    let face = this.faces.get(key);
    if (!face) {
      face = this.embed(key);
      this.faces.set(key, face);
      face.catch(() => this.faces.delete(key));
    }
    return face;
  }

  /** Font dictionaries of faces embedded by earlier edits, by face key. */
  private earlierFaces(): Map<string, PDFRef> {
    if (this.existing) return this.existing;
    const found = new Map<string, PDFRef>();
    for (const [ref, obj] of this.doc.context.enumerateIndirectObjects()) {
      if (!(obj instanceof PDFDict)) continue;
      const face = obj.get(FACE);
      if (face instanceof PDFName && !found.has(face.decodeText())) found.set(face.decodeText(), ref);
    }
    return (this.existing = found);
  }

  private async embed(key: FaceKey): Promise<EditFace> {
    const [data, fontkit] = await Promise.all([this.load(key), loadFontkit()]);
    this.doc.registerFontkit(fontkit);
    const context = this.doc.context;
    const embedder = (await CustomFontSubsetEmbedder.for(fontkit, data)) as unknown as SubsetEmbedder;
    const earlierRef = this.earlierFaces().get(key);
    const earlier = earlierRef ? context.lookup(earlierRef) : undefined;
    const restored = earlier instanceof PDFDict ? storedGlyphs(earlier, embedder.font.numGlyphs) : null;
    const ref = restored && earlierRef ? earlierRef : context.nextRef();
    const reversed: number[] = [];
    if (restored) {
      // The old subset's glyphs first, in their old order: the codes in existing content keep them.
      for (const { id, codePoints } of restored) {
        const glyph = embedder.font.getGlyph(id, codePoints);
        const subsetId = embedder.subset.includeGlyph(glyph);
        embedder.glyphs[subsetId - 1] = glyph;
        embedder.glyphIdMap.set(glyph.id, subsetId);
        if (codePoints.length > 1) reversed.push(id);
      }
      embedder.glyphCache.invalidate();
    }
    const embedInto = embedder.embedIntoContext.bind(embedder);
    embedder.embedIntoContext = async (ctx, target) => {
      if (restored && earlier instanceof PDFDict) dropEmbedding(ctx, earlier);
      // Named as a subset, as readers expect of a font program that holds only some glyphs.
      embedder.customName = `${subsetTag(embedder.glyphs.filter(Boolean).map((g) => g.id))}+${embedder.fontName}`;
      const written = await embedInto(ctx, target);
      const dict = ctx.lookup(written, PDFDict);
      dict.set(FACE, PDFName.of(key));
      const list: number[] = [];
      for (const glyph of embedder.glyphs) if (glyph) list.push(glyph.id, glyph.codePoints.length, ...glyph.codePoints);
      dict.set(GLYPHS, ctx.obj(list));
      return written;
    };
    const font = PDFFont.of(ref, this.doc, embedder as unknown as CustomFontSubsetEmbedder);
    // Written with the document like any font the writer embedded itself.
    (this.doc as unknown as { fonts: PDFFont[] }).fonts.push(font);
    const face = new EditFace(key, font, embedder);
    // Right-to-left ligatures restored from an earlier edit were stored reversed then.
    if (key.startsWith('arabic')) face.markReversed(reversed);
    return face;
  }
}
