/**
 * Text lines from a page's text objects. PDF producers split a visual line into many text
 * objects (one per font change, per word, per kerning run); the editor works on whole lines, so
 * objects on one baseline with a similar size and no wide gap are joined.
 */
import type { Rect, TextObjectInfo } from '../../engine/pdfium/content';
import { firstStrongClass, isRtlCode } from '../../engine/text';

export interface TextLine {
  /** Page-object indexes of the line's text objects, left to right. */
  indices: number[];
  /** The joined text in reading order (right to left for a right-to-left line). */
  text: string;
  /** Union of the objects' bounds [left, bottom, right, top]. */
  bounds: Rect;
  /** Baseline start of the leftmost object. */
  origin: [number, number];
  fontSize: number;
  fontName: string;
  color: string;
  bold: boolean;
  italic: boolean;
  /** One object whose matrix is not axis-aligned. */
  rotated: boolean;
  /** Direction of the baseline in degrees, counter-clockwise (0 for lines that are not rotated). */
  angle: number;
}

const axisAligned = (t: TextObjectInfo) => Math.abs(t.matrix[1]) < 0.001 && Math.abs(t.matrix[2]) < 0.001;

/** Object text with its line breaks as "\n" (the engine reports "\r\n" inside one object). */
const cleanText = (text: string) => text.replace(/\r\n?/g, '\n');

interface Building {
  line: TextLine;
  /** The objects in left-to-right order, for the reading-order text. */
  parts: { index: number; text: string; left: number; right: number; size: number }[];
}

/**
 * Groups text objects into lines: objects on about the same baseline with about the same size
 * and less than 1.5 × the size apart share a line; an object that is turned on the page is a line
 * of its own. Lines come back from the top of the page down, then left to right.
 */
export function buildTextLines(objects: readonly TextObjectInfo[]): TextLine[] {
  const sorted = [...objects].sort((a, b) => b.origin[1] - a.origin[1] || a.bounds[0] - b.bounds[0]);
  const lines: Building[] = [];
  for (const obj of sorted) {
    const text = cleanText(obj.text);
    const part = { index: obj.index, text, left: obj.bounds[0], right: obj.bounds[2], size: obj.fontSize };
    if (!axisAligned(obj)) {
      lines.push({ line: startLine(obj, text, true), parts: [part] });
      continue;
    }
    const target = lines.find(({ line }) => {
      if (line.rotated) return false;
      const m = Math.max(line.fontSize, obj.fontSize);
      return (
        Math.abs(line.origin[1] - obj.origin[1]) < 0.35 * m &&
        Math.abs(line.fontSize - obj.fontSize) < 0.25 * m &&
        obj.bounds[0] - line.bounds[2] < 1.5 * m &&
        line.bounds[0] - obj.bounds[2] < 1.5 * m
      );
    });
    if (!target) {
      lines.push({ line: startLine(obj, text, false), parts: [part] });
      continue;
    }
    const { line, parts } = target;
    if (obj.bounds[0] >= line.bounds[0]) {
      line.indices.push(obj.index);
      parts.push(part);
    } else {
      line.indices.unshift(obj.index);
      parts.unshift(part);
      line.origin = [obj.origin[0], obj.origin[1]];
    }
    line.bounds = [
      Math.min(line.bounds[0], obj.bounds[0]),
      Math.min(line.bounds[1], obj.bounds[1]),
      Math.max(line.bounds[2], obj.bounds[2]),
      Math.max(line.bounds[3], obj.bounds[3]),
    ];
  }
  for (const { line, parts } of lines) line.text = joinParts(parts);
  return lines
    .map(({ line }) => line)
    .sort((a, b) => b.bounds[3] - a.bounds[3] || a.bounds[0] - b.bounds[0]);
}

function startLine(obj: TextObjectInfo, text: string, rotated: boolean): TextLine {
  return {
    indices: [obj.index],
    text,
    bounds: [...obj.bounds] as Rect,
    origin: [obj.origin[0], obj.origin[1]],
    fontSize: obj.fontSize,
    fontName: obj.fontName,
    color: obj.color,
    bold: obj.bold,
    italic: obj.italic,
    rotated,
    angle: rotated ? (Math.atan2(obj.matrix[1], obj.matrix[0]) * 180) / Math.PI : 0,
  };
}

type Part = Building['parts'][number];

/**
 * The line's text in reading order. Objects stand left to right on the page; in a right-to-left
 * line the words read from the right, so the object order is turned around, except inside runs
 * of left-to-right objects (a Latin word or a number in Arabic text), which keep theirs. A space
 * goes between two objects that stand more than 0.18 × the size apart unless one already has it.
 */
function joinParts(parts: readonly Part[]): string {
  let ordered: Part[] = [...parts];
  const rtl = parts.some((p) => Array.from(p.text).some((ch) => isRtlCode(ch.codePointAt(0)!)));
  if (rtl && parts.length > 1) {
    const classes = parts.map((p) => firstStrongClass(p.text));
    // Neutral objects (punctuation) read with the right-to-left text around them.
    const isLtr = (i: number) => classes[i] === 'L';
    ordered = [];
    for (let i = parts.length - 1; i >= 0; ) {
      if (!isLtr(i)) {
        ordered.push(parts[i--]);
        continue;
      }
      let j = i;
      while (j - 1 >= 0 && isLtr(j - 1)) j--;
      for (let k = j; k <= i; k++) ordered.push(parts[k]);
      i = j - 1;
    }
  }
  let text = '';
  let prev: Part | null = null;
  for (const part of ordered) {
    if (prev) {
      // The gap between the two objects as they stand on the page, whichever is on the left.
      const gap = part.left >= prev.left ? part.left - prev.right : prev.left - part.right;
      if (gap > 0.18 * part.size && !/\s$/.test(text) && !/^\s/.test(part.text)) text += ' ';
    }
    text += part.text;
    prev = part;
  }
  return text;
}

/**
 * How far right a line may reach when it is drawn anew: the right edge of its column (the lines
 * that start where it starts), and short of any text beside it on its baseline, so that a retyped
 * line never runs into the next column.
 */
export function lineRoom(line: TextLine, lines: readonly TextLine[]): number {
  const [left, bottom, right, top] = line.bounds;
  const rights: number[] = [];
  let beside = Infinity;
  for (const other of lines) {
    if (other === line || other.rotated) continue;
    const [l, b, r, t] = other.bounds;
    // Lines of the same column start where it starts (or indented a little).
    if (l < right && r > left && Math.abs(l - left) < 3 * line.fontSize) rights.push(r);
    if (l >= right - 0.5 && b < top && t > bottom) beside = Math.min(beside, l - 0.5 * line.fontSize);
  }
  // The column's edge, leaving out the widest tenth (a title or a byline across the columns).
  rights.sort((a, b) => b - a);
  const column = rights.length ? rights[Math.floor(rights.length / 10)] : right;
  return Math.max(right, Math.min(column, beside));
}
