/**
 * New text drawn with the program's own faces: Inter for Latin, IBM Plex Sans Arabic for Arabic,
 * shaped by the font engine (Arabic joining forms and ligatures). Mixed text is split into
 * direction runs and script pieces; the pieces stand left to right in visual order but are written
 * in reading order, so that readers which take text in content order get it right too.
 */
import { degrees, rgb, type PDFDocument } from 'pdf-lib';
import { hexToRgb } from '../../engine/writer/format';
import { loadForEdit, saveEdited } from '../../engine/writer/helpers';
import { isRtlCode, scriptRuns, textDirection, visualRuns, type Direction, type Script } from '../../engine/text';
import { faceKey } from '../../engine/text/fontSet';
import { EditFaces } from './faces';
import type { FontLoader } from './fonts';

export type TextAlign = 'start' | 'left' | 'center' | 'right';

export const drawMessages = {
  unsupported: "Some of these characters can't be shown with the available fonts.",
  tooLong: "The new text doesn't fit in the line's space. Shorten it, or break it into two lines.",
} as const;

/** The smallest share of its size a redrawn line is drawn at to keep to its room. */
export const MIN_FIT = 0.85;

export interface TextBox {
  /** 0-based page index. */
  pageIndex: number;
  /** Start of the first baseline in PDF space. */
  x: number;
  baseline: number;
  /** Width to align in and, unless `wrap` is false, to wrap in; without it each paragraph is one line. */
  width?: number;
  /** Wrap paragraphs at the width (default true). A redrawn line keeps to one line and only aligns. */
  wrap?: boolean;
  /**
   * The widest a line may be (a redrawn line keeps to the room the old one had): a longer line is
   * drawn smaller, down to `MIN_FIT` of the size, and one that would need more is refused.
   */
  maxWidth?: number;
  /**
   * Direction of the baselines in degrees, counter-clockwise about (x, baseline): text drawn on a
   * turned page stands upright for the reader, a turned line keeps its direction. Default 0.
   */
  rotation?: number;
}

export interface TextStyle {
  fontSize: number;
  color: string;
  bold?: boolean;
  italic?: boolean;
  align?: TextAlign;
  /** Line height as a multiple of the font size (default 1.25). */
  lineHeight?: number;
}

interface Piece {
  /** The characters as handed to the face. */
  text: string;
  script: Script;
  /** Drawn from right to left by the face (Arabic script), so its ligatures need the reading-order fix. */
  rtl: boolean;
  /** Position in reading order: run × 10,000 + place in the run. */
  order: number;
}

const hasRtl = (text: string) => Array.from(text).some((ch) => isRtlCode(ch.codePointAt(0)!));

/**
 * One line's pieces in visual order (left to right). The face lays out any piece of Arabic script
 * from the right, so Arabic-Indic digits (which read left to right) are handed over reversed; a
 * piece of neutral Latin characters inside a right-to-left run (brackets, stops) is reversed here
 * because no shaping will.
 */
function piecesOf(text: string, dir: Direction): Piece[] {
  const runs = visualRuns(text, dir);
  const out: Piece[] = [];
  runs.forEach((run, r) => {
    const logicalRun = dir === 'rtl' ? runs.length - 1 - r : r;
    const pieces = scriptRuns(run);
    pieces.forEach((piece, p) => {
      const logicalPiece = run.dir === 'rtl' ? pieces.length - 1 - p : p;
      const flip = run.dir === 'ltr' ? piece.script === 'arabic' : piece.script === 'latin';
      out.push({
        text: flip ? Array.from(piece.text).reverse().join('') : piece.text,
        script: piece.script,
        rtl: piece.script === 'arabic' && run.dir === 'rtl' && hasRtl(piece.text),
        order: logicalRun * 10_000 + logicalPiece,
      });
    });
  });
  return out;
}

/** Splits a paragraph into lines no wider than `width`, word by word (a longer word stands alone). */
async function wrap(text: string, width: number, measure: (t: string) => Promise<number>): Promise<string[]> {
  const words = text.split(/(\s+)/).filter((w) => w !== '');
  const lines: string[] = [];
  let current = '';
  for (const word of words) {
    const candidate = current + word;
    if (current && !/^\s+$/.test(word) && (await measure(candidate.trimEnd())) > width) {
      lines.push(current.trimEnd());
      current = word;
    } else {
      current = candidate;
    }
  }
  if (current.trim() || lines.length === 0) lines.push(current.trimEnd());
  return lines;
}

/** Draws text into an open document with the given faces. */
export async function drawTextInto(
  doc: PDFDocument,
  faces: EditFaces,
  box: TextBox,
  text: string,
  style: TextStyle,
): Promise<void> {
  const pageCount = doc.getPageCount();
  if (!Number.isInteger(box.pageIndex) || box.pageIndex < 0 || box.pageIndex >= pageCount) {
    throw new Error(`Page ${box.pageIndex + 1} does not exist.`);
  }
  const page = doc.getPage(box.pageIndex);
  const size = style.fontSize;
  const lineHeight = size * (style.lineHeight ?? 1.25);
  const flags = { bold: !!style.bold, italic: !!style.italic };
  const [r, g, b] = hexToRgb(style.color);
  const color = rgb(r, g, b);
  const angle = ((box.rotation ?? 0) * Math.PI) / 180;
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  const widthOf = async (piece: Piece) => (await faces.face(faceKey(piece.script, flags))).font.widthOfTextAtSize(piece.text, size);
  const measure = async (line: string, dir: Direction) => {
    let w = 0;
    for (const piece of piecesOf(line, dir)) w += await widthOf(piece);
    return w;
  };

  let row = 0;
  for (const paragraph of text.replace(/\r\n?/g, '\n').split('\n')) {
    const dir = textDirection(paragraph);
    const lines = box.width !== undefined && box.wrap !== false ? await wrap(paragraph, box.width, (t) => measure(t, dir)) : [paragraph];
    for (const line of lines) {
      const v = -row * lineHeight;
      row++;
      if (!line) continue;
      const pieces = piecesOf(line, dir);
      // A character no face has would come out as an empty box and be lost to copying: refused.
      for (const piece of pieces) {
        if (!(await faces.face(faceKey(piece.script, flags))).canShow(piece.text)) throw new Error(drawMessages.unsupported);
      }
      let widths = await Promise.all(pieces.map(widthOf));
      let measured = widths.reduce((a, w) => a + w, 0);
      let lineSize = size;
      if (box.maxWidth !== undefined && measured > box.maxWidth + 0.01) {
        const k = box.maxWidth / measured;
        if (k < MIN_FIT) throw new Error(drawMessages.tooLong);
        lineSize = size * k;
        widths = widths.map((w) => w * k);
        measured *= k;
      }
      const align = !style.align || style.align === 'start' ? (dir === 'rtl' ? 'right' : 'left') : style.align;
      let u = 0;
      if (box.width !== undefined && align === 'right') u = box.width - measured;
      else if (box.width !== undefined && align === 'center') u = (box.width - measured) / 2;
      const placed = pieces.map((piece, i) => {
        const at = u;
        u += widths[i];
        return { piece, at };
      });
      for (const { piece, at } of [...placed].sort((a, b) => a.piece.order - b.piece.order)) {
        const face = await faces.face(faceKey(piece.script, flags));
        page.drawText(piece.text, {
          x: box.x + at * cos - v * sin,
          y: box.baseline + at * sin + v * cos,
          size: lineSize,
          font: face.font,
          color,
          ...(angle ? { rotate: degrees(box.rotation ?? 0) } : {}),
        });
        if (piece.rtl) face.reverseLigatures(piece.text);
      }
    }
  }
}

/** Draws text on a page with the program's faces, each embedded into the document once. */
export async function drawText(
  bytes: Uint8Array,
  box: TextBox,
  text: string,
  style: TextStyle,
  fonts: FontLoader,
): Promise<Uint8Array> {
  const doc = await loadForEdit(bytes);
  await drawTextInto(doc, new EditFaces(doc, fonts), box, text, style);
  return saveEdited(doc);
}
