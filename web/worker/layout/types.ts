/**
 * The document layout: the page structure that conversion, scanned-page detection, comparison,
 * AI text extraction and translation read. Coordinates are points from the top-left corner of
 * the page as displayed (after its own rotation), y downward.
 */
import type { Direction } from '../../engine/text/script';

export type { Direction };

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface TextStyle {
  size: number;
  bold: boolean;
  italic: boolean;
  /** "#RRGGBB". */
  color: string;
  font: string;
}

/** Font and colour of a character; characters of one text object share one record. */
export interface CharStyle {
  bold: boolean;
  italic: boolean;
  /** "#RRGGBB". */
  color: string;
  font: string;
}

/** One character as read from the engine (internal to the analysis). */
export interface Char {
  ch: string;
  /** The engine's character index; −1 for a space the analysis supplied. */
  i: number;
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  size: number;
  style: CharStyle;
  /** The engine put a word break before this character (a space it generated, not drawn). */
  spaceBefore?: boolean;
}

export interface Word extends TextStyle {
  text: string;
  box: Box;
}

export interface Cell {
  text: string;
  box: Box;
  words: Word[];
}

export interface Line extends TextStyle {
  text: string;
  box: Box;
  dir: Direction;
  words: Word[];
  cells: Cell[];
}

export type BlockKind = 'paragraph' | 'listItem' | 'heading';
export type Align = 'left' | 'right' | 'center' | 'justify';

export interface Block {
  kind: BlockKind;
  /** 1–3, headings only. */
  level?: number;
  /** List items only. */
  list?: { ordered: boolean; marker: string };
  lines: Line[];
  text: string;
  box: Box;
  dir: Direction;
  align: Align;
  size: number;
  bold: boolean;
  italic: boolean;
  color: string;
  font: string;
}

export interface TableCell {
  text: string;
  box: Box;
  lines: Line[];
}

export interface Table {
  box: Box;
  rows: TableCell[][];
  colX: number[];
}

export interface Picture {
  box: Box;
  pixelWidth: number;
  pixelHeight: number;
  data?: Uint8Array;
  mime?: 'image/jpeg' | 'image/png';
}

export type Item = { type: 'block'; block: Block } | { type: 'table'; table: Table } | { type: 'image'; image: Picture };

export interface PageLayout {
  index: number;
  width: number;
  height: number;
  lines: Line[];
  items: Item[];
  charCount: number;
  imageCoverage: number;
}

export interface DocumentLayout {
  pages: PageLayout[];
  bodySize: number;
}

export type PictureMode = 'none' | 'bounds' | 'data';

export interface PageOptions {
  images?: PictureMode;
  tables?: boolean;
}

export interface AnalyseOptions extends PageOptions {
  /** 0-based page indexes; default all; indexes outside the document are dropped. */
  pages?: number[];
  password?: string;
  onProgress?: (done: number, total: number) => void;
  signal?: AbortSignal;
}
