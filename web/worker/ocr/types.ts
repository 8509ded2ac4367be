/**
 * Records of text recognition as they cross between the interface thread (which drives the OCR
 * engine worker) and the processing worker (which renders page images and writes the text back).
 * Boxes are in points, top-left origin, y downward, on the page as displayed.
 */
import type { Direction } from '../../engine/text';
import type { Box } from '../layout/types';

export type { Box };

/** How recognised text is written: an invisible layer, visible text over the scan, or a rebuilt page. */
export type OcrMode = 'searchable' | 'textOverImage' | 'editable';

export const OCR_MODES: readonly OcrMode[] = ['searchable', 'textOverImage', 'editable'];

export interface OcrWord {
  /** Trimmed, never empty. */
  text: string;
  confidence: number;
  box: Box;
}

/**
 * How far a line's text is turned clockwise on the page as shown: 90 reads downwards (the tops of
 * its letters face right), 270 upwards. Sideways scans and vertical labels have such lines.
 */
export type LineTurn = 0 | 90 | 270;

export interface OcrLine {
  /** In reading order. */
  words: OcrWord[];
  dir: Direction;
  box: Box;
  /** Absent for upright text. */
  turn?: LineTurn;
}

export interface RecognisedPage {
  /** 0-based page index. */
  index: number;
  lines: OcrLine[];
}

export interface ApplyOcrOptions {
  mode: OcrMode;
  keepPictures: boolean;
  keepColors: boolean;
  keepHeadersFooters: boolean;
  /** Resolution of the page images the visible modes take colours and pictures from. */
  dpi: number;
}

/** A page drawn for the engine. */
export interface OcrImage {
  png: Uint8Array;
  width: number;
  height: number;
  dpi: number;
  widthPt: number;
  heightPt: number;
}

export interface ScanInfo {
  /** Indexes of the analysed pages that look scanned. */
  scanned: number[];
  /** Number of pages analysed. */
  total: number;
  /** Resolution of the finest scanned picture, or null without pictures. */
  dpi: number | null;
}

/** Longest side of a page image made for recognition. */
export const OCR_MAX_SIDE = 6000;
