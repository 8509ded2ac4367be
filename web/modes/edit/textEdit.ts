/**
 * Changing the text of an existing line: in place with the line's own font where that font can
 * show the new text, otherwise by removing the line and drawing it anew with the program's faces.
 */
import { countPageObjects, deleteObjects, moveObjectsTo, replaceObjectText } from '../../engine/pdfium/content';
import { isRtlCode, textDirection } from '../../engine/text';
import { drawText, type TextAlign, type TextBox } from './draw';
import type { FontLoader } from './fonts';
import type { TextLine } from './lines';

export type EditResultMode = 'unchanged' | 'original-font' | 'deleted' | 'embedded-font';

export interface StyleChanges {
  fontSize?: number;
  color?: string;
  bold?: boolean;
  italic?: boolean;
  align?: TextAlign;
}

const hasRtl = (text: string) => Array.from(text).some((ch) => isRtlCode(ch.codePointAt(0)!));

/** Whether the changes differ from the line's own style. */
export function isStyleChange(line: TextLine, changes: StyleChanges): boolean {
  return (
    (changes.fontSize !== undefined && Math.abs(changes.fontSize - line.fontSize) > 0.05) ||
    (changes.color !== undefined && changes.color.toUpperCase() !== line.color.toUpperCase()) ||
    (changes.bold !== undefined && changes.bold !== line.bold) ||
    (changes.italic !== undefined && changes.italic !== line.italic) ||
    (changes.align !== undefined && changes.align !== 'start')
  );
}

/**
 * Where a redrawn line goes: its left edge and baseline, and for right-to-left text (which ends
 * at the line's right edge) or another alignment, its width. A turned line keeps its direction,
 * measured along its baseline from its origin.
 */
function redrawBox(pageIndex: number, line: TextLine, rtl: boolean, aligned: boolean, room: number | undefined): TextBox {
  if (!line.rotated) {
    const width = line.bounds[2] - line.bounds[0];
    const maxWidth = room !== undefined ? Math.max(width, room - line.bounds[0]) : undefined;
    return { pageIndex, x: line.bounds[0], baseline: line.origin[1], wrap: false, ...(maxWidth !== undefined ? { maxWidth } : {}), ...(rtl || aligned ? { width } : {}) };
  }
  const a = (line.angle * Math.PI) / 180;
  const [l, b, r, t] = line.bounds;
  const along = [l, r].flatMap((x) => [b, t].map((y) => (x - line.origin[0]) * Math.cos(a) + (y - line.origin[1]) * Math.sin(a)));
  return {
    pageIndex,
    x: line.origin[0],
    baseline: line.origin[1],
    rotation: line.angle,
    wrap: false,
    ...(rtl || aligned ? { width: Math.max(0, ...along) } : {}),
  };
}

/**
 * Gives a line new text and, optionally, a new style. A line is changed in place only when its
 * text stays on one line, its style stays and it is not turned; right-to-left text is always
 * drawn anew, since the line's font cannot shape it and would write it in the wrong order.
 */
export async function editTextLine(
  bytes: Uint8Array,
  pageIndex: number,
  line: TextLine,
  text: string,
  fonts: FontLoader,
  changes: StyleChanges = {},
  room?: number,
): Promise<{ bytes: Uint8Array; mode: EditResultMode }> {
  const styled = isStyleChange(line, changes);
  if (text === line.text && !styled) return { bytes, mode: 'unchanged' };
  // Clearing a line deletes it (in place, the line would stay as invisible spaces).
  if (!text.trim()) return { bytes: await deleteObjects(bytes, pageIndex, line.indices), mode: 'deleted' };
  if (!text.includes('\n') && !styled && !line.rotated && !hasRtl(text)) {
    const replaced = await replaceObjectText(bytes, pageIndex, line, text);
    if (replaced) return { bytes: replaced, mode: 'original-font' };
  }
  const removed = await deleteObjects(bytes, pageIndex, line.indices);
  const align = changes.align ?? 'start';
  // A retyped line keeps to its room (`room`: the right edge it may reach, see lineRoom); a line
  // restyled on purpose (larger, bold) keeps the style asked for and may grow.
  const keepRoom = !styled;
  const box = redrawBox(pageIndex, line, textDirection(text) === 'rtl', align !== 'start', keepRoom ? room : undefined);
  const style = {
    fontSize: changes.fontSize ?? line.fontSize,
    color: changes.color ?? line.color,
    bold: changes.bold ?? line.bold,
    italic: changes.italic ?? line.italic,
    align,
  };
  // The redrawn line is written where the old one stood in the content, so that it keeps its place
  // in reading order (search, copying, reading aloud) instead of coming last.
  const before = await countPageObjects(removed, pageIndex);
  const drawn = await drawText(removed, box, text, style, fonts);
  const at = Math.min(...line.indices);
  return { bytes: Number.isFinite(at) ? await moveObjectsTo(drawn, pageIndex, before, at) : drawn, mode: 'embedded-font' };
}
