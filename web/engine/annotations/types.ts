/**
 * The annotation record: one comment kept beside the document bytes and written into the PDF as a
 * standard annotation only when bytes are needed. Coordinates are PDF space (points, origin lower
 * left, y up); colours are "#RRGGBB".
 */

/** [x1, y1, x2, y2] with x1 ≤ x2 and y1 ≤ y2. */
export type Rect = [number, number, number, number];

export interface AnnotationReply {
  /** "re_…" for replies made here, "pdf-…" for replies imported from the file. */
  id: string;
  author: string;
  contents: string;
  created: number;
}

export type StampSpec =
  | { type: 'preset'; label: string; sub?: string }
  | { type: 'sticker'; emoji: string }
  /** `png` is base64 without a data-URL prefix; `kind` "signature" marks an electronic signature. */
  | { type: 'image'; png: string; kind?: string };

interface Common {
  id: string;
  /** 1-based page number. */
  page: number;
  author: string;
  contents: string;
  created: number;
  modified: number;
  color: string;
  /** 0.1–1. */
  opacity: number;
  replies: AnnotationReply[];
}

export type MarkupKind = 'highlight' | 'underline' | 'strikeout' | 'squiggly';
export type MeasureMode = 'distance' | 'perimeter' | 'area';

export interface MarkupRecord extends Common {
  kind: MarkupKind;
  /** 8 numbers per quadrilateral: upper-left, upper-right, lower-left, lower-right corners. */
  quads: number[];
}
export interface InkRecord extends Common {
  kind: 'ink';
  /** Flat point lists x, y, x, y … */
  paths: number[][];
  width: number;
  highlighter: boolean;
  /**
   * Another program's drawing of the ink (its appearance's path in page space, as SVG path data
   * with M, L, C and Z), shown and written instead of the points while the record is as imported:
   * `modified` still the one it was imported with.
   */
  kept?: { modified: number; d: string };
}
export interface BoxShapeRecord extends Common {
  kind: 'rect' | 'ellipse';
  rect: Rect;
  width: number;
  fill: string | null;
  dashed: boolean;
}
export interface LineRecord extends Common {
  kind: 'line' | 'arrow';
  /** [x1, y1, x2, y2]; an arrow's head is at the second point. */
  points: number[];
  width: number;
  dashed: boolean;
}
export interface PolyRecord extends Common {
  kind: 'polygon' | 'polyline';
  vertices: number[];
  width: number;
  /** Always null for polylines. */
  fill: string | null;
  dashed: boolean;
}
export interface NoteRecord extends Common {
  kind: 'note';
  /** A 22 × 22 icon; the top-left corner is the anchor. */
  rect: Rect;
}
export interface TextBoxRecord extends Common {
  kind: 'text';
  rect: Rect;
  fontSize: number;
  fill: string | null;
  border: boolean;
}
export interface StampRecord extends Common {
  kind: 'stamp';
  rect: Rect;
  stamp: StampSpec;
  /** The page's displayed rotation (90, 180, 270) it was placed upright for; absent for 0. */
  rotation?: number;
}
export interface MeasureRecord extends Common {
  kind: 'measure';
  mode: MeasureMode;
  vertices: number[];
  width: number;
  label: string;
  /** The page's displayed rotation (90, 180, 270) its label stands upright for; absent for 0. */
  rotation?: number;
}

export type AnnotationRecord =
  | MarkupRecord
  | InkRecord
  | BoxShapeRecord
  | LineRecord
  | PolyRecord
  | NoteRecord
  | TextBoxRecord
  | StampRecord
  | MeasureRecord;

export type AnnotationKind = AnnotationRecord['kind'];

export const MARKUP_KINDS: ReadonlySet<string> = new Set<MarkupKind>(['highlight', 'underline', 'strikeout', 'squiggly']);

export function isMarkup(record: AnnotationRecord): record is MarkupRecord {
  return MARKUP_KINDS.has(record.kind);
}

/** Records whose geometry is a rectangle of their own. */
export function hasRect(record: AnnotationRecord): record is BoxShapeRecord | NoteRecord | TextBoxRecord | StampRecord {
  return record.kind === 'rect' || record.kind === 'ellipse' || record.kind === 'note' || record.kind === 'text' || record.kind === 'stamp';
}

/** A text of the rasteriser: PNG bytes with the unscaled width and height. */
export interface RasterText {
  png: Uint8Array;
  width: number;
  height: number;
}

/**
 * Draws text that the standard fonts cannot encode (Arabic, CJK, emoji) into a PNG, or answers
 * null where no canvas is available.
 */
export type TextRasterizer = (
  text: string,
  size: number,
  color: string,
  bold: boolean,
  maxWidth: number | null,
  align: 'left' | 'center' | 'right',
) => Promise<RasterText | null>;

/** The drawing kept from the file for an ink record that has not been changed since its import. */
export function keptDrawing(record: AnnotationRecord): string | null {
  return record.kind === 'ink' && record.kept && record.kept.modified === record.modified && record.kept.d ? record.kept.d : null;
}
