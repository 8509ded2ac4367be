/**
 * Word-processing output. "flow": paragraphs, headings, list items, tables and pictures a word
 * processor reflows and edits freely; "exact": every text line in a frame at its place on the page
 * and the pictures floating behind, so pages look like the PDF. Each PDF page is one section of its
 * own size. Right-to-left paragraphs and runs are marked so, so Arabic text opens right to left.
 * JPEG pictures are stored as they came from the PDF.
 */
import {
  AlignmentType,
  BorderStyle,
  Document,
  FrameAnchorType,
  HeadingLevel,
  HorizontalPositionRelativeFrom,
  ImageRun,
  LineRuleType,
  Packer,
  PageOrientation,
  Paragraph,
  Table as DocxTable,
  TableCell as DocxCell,
  TableRow,
  TextRun,
  TextWrappingType,
  VerticalPositionRelativeFrom,
  WidthType,
  type ISectionOptions,
  type ParagraphChild,
} from 'docx';
import type { Block, DocumentLayout, Line, PageLayout, Picture, Table, TextStyle } from '../layout/types';
import { toBytes, xmlSafe } from './bytes';
import { emu, halfPoints, pixels, twips, type DocxMode } from './options';
import { tableTexts } from './rows';

/** Page margin of flowing text, in twips (three quarters of an inch). */
const MARGIN = 1080;
const HEADINGS = [HeadingLevel.HEADING_1, HeadingLevel.HEADING_2, HeadingLevel.HEADING_3] as const;
const CELL_BORDER = { style: BorderStyle.SINGLE, size: 4, color: 'C7C7CC' } as const;

/** Six upper-case hex digits, or nothing for black (the default colour). */
function runColor(color: string): string | undefined {
  const hex = /^#[0-9A-F]{6}$/i.test(color) ? color.slice(1).toUpperCase() : '000000';
  return hex === '000000' ? undefined : hex;
}

interface RunStyle extends Pick<TextStyle, 'bold' | 'italic' | 'color' | 'size'> {
  rtl: boolean;
}

function run(text: string, style: RunStyle): TextRun {
  return new TextRun({
    text: xmlSafe(text),
    bold: style.bold || undefined,
    italics: style.italic || undefined,
    color: runColor(style.color),
    size: Math.max(8, halfPoints(style.size)),
    ...(style.rtl ? { rightToLeft: true, font: { ascii: 'Arial', cs: 'Arial' } } : {}),
  });
}

/**
 * Paragraph alignment. Word reads "left" and "right" of a right-to-left paragraph as its start and
 * end, so they are written from the paragraph's own direction.
 */
function alignment(align: Block['align'], rtl: boolean) {
  if (align === 'center') return AlignmentType.CENTER;
  if (align === 'justify') return AlignmentType.JUSTIFIED;
  if (!rtl) return align === 'right' ? AlignmentType.RIGHT : AlignmentType.LEFT;
  return align === 'right' ? AlignmentType.START : AlignmentType.END;
}

function pageSize(page: PageLayout) {
  const width = twips(page.width);
  const height = twips(page.height);
  // The writer swaps the two for a landscape page; hand them over so the page keeps its shape.
  return page.width > page.height
    ? { width: height, height: width, orientation: PageOrientation.LANDSCAPE }
    : { width, height, orientation: PageOrientation.PORTRAIT };
}

const imageType = (picture: Picture) => (picture.mime === 'image/jpeg' ? 'jpg' : 'png');

function flowPicture(picture: Picture, usableWidth: number): Paragraph | null {
  if (!picture.data?.length || !picture.mime) return null;
  const k = Math.min(1, usableWidth / Math.max(picture.box.w, 0.01));
  return new Paragraph({
    alignment: AlignmentType.CENTER,
    children: [
      new ImageRun({
        type: imageType(picture),
        data: picture.data,
        transformation: { width: pixels(picture.box.w * k), height: pixels(picture.box.h * k) },
      }),
    ],
  });
}

function flowTable(table: Table, usableWidth: number, bodySize: number): DocxTable {
  const rows = tableTexts(table);
  const columns = Math.max(1, table.colX.length, ...rows.map((r) => r.length));
  const width = twips(usableWidth);
  const columnWidth = Math.floor(width / columns);
  return new DocxTable({
    width: { size: width, type: WidthType.DXA },
    columnWidths: Array.from({ length: columns }, () => columnWidth),
    rows: table.rows.map(
      (row, r) =>
        new TableRow({
          tableHeader: r === 0,
          children: Array.from({ length: columns }, (_, c) => {
            const cell = row[c];
            const first: Line | undefined = cell?.lines[0];
            const rtl = first?.dir === 'rtl';
            return new DocxCell({
              width: { size: columnWidth, type: WidthType.DXA },
              borders: { top: CELL_BORDER, bottom: CELL_BORDER, left: CELL_BORDER, right: CELL_BORDER },
              children: [
                new Paragraph({
                  bidirectional: rtl || undefined,
                  children: [
                    run(cell?.text ?? '', { size: bodySize, bold: r === 0 || !!first?.bold, italic: false, color: first?.color ?? '#000000', rtl }),
                  ],
                }),
              ],
            });
          }),
        }),
    ),
  });
}

function flowBlock(block: Block): Paragraph {
  const rtl = block.dir === 'rtl';
  return new Paragraph({
    heading: block.kind === 'heading' ? HEADINGS[Math.min(3, Math.max(1, block.level ?? 1)) - 1] : undefined,
    alignment: alignment(block.align, rtl),
    bidirectional: rtl || undefined,
    spacing: { after: Math.round(Math.max(4, block.size * 0.5) * 20) },
    indent: block.kind === 'listItem' ? { start: 360, hanging: 360 } : undefined,
    children: [run(block.text, { ...block, rtl })],
  });
}

function flowSection(page: PageLayout, bodySize: number): ISectionOptions {
  const usableWidth = Math.max(100, page.width - 108);
  const children: (Paragraph | DocxTable)[] = [];
  for (const item of page.items) {
    if (item.type === 'image') {
      const picture = flowPicture(item.image, usableWidth);
      if (picture) children.push(picture);
    } else if (item.type === 'table') {
      children.push(flowTable(item.table, usableWidth, bodySize), new Paragraph({}));
    } else {
      children.push(flowBlock(item.block));
    }
  }
  if (!children.length) children.push(new Paragraph({}));
  return {
    properties: { page: { size: pageSize(page), margin: { top: MARGIN, right: MARGIN, bottom: MARGIN, left: MARGIN } } },
    children,
  };
}

function exactLine(line: Line): Paragraph {
  const rtl = line.dir === 'rtl';
  const height = Math.max(1, twips(line.box.h));
  return new Paragraph({
    frame: {
      type: 'absolute',
      position: { x: twips(line.box.x), y: twips(line.box.y) },
      width: Math.max(1, twips(line.box.w + 0.6 * line.size)),
      height,
      anchor: { horizontal: FrameAnchorType.PAGE, vertical: FrameAnchorType.PAGE },
    },
    bidirectional: rtl || undefined,
    alignment: rtl ? AlignmentType.START : AlignmentType.LEFT,
    spacing: { before: 0, after: 0, line: height, lineRule: LineRuleType.EXACT },
    children: [run(line.text, { ...line, rtl })],
  });
}

function exactPicture(picture: Picture): Paragraph | null {
  if (!picture.data?.length || !picture.mime) return null;
  const image: ParagraphChild = new ImageRun({
    type: imageType(picture),
    data: picture.data,
    transformation: { width: pixels(picture.box.w), height: pixels(picture.box.h) },
    floating: {
      horizontalPosition: { relative: HorizontalPositionRelativeFrom.PAGE, offset: emu(picture.box.x) },
      verticalPosition: { relative: VerticalPositionRelativeFrom.PAGE, offset: emu(picture.box.y) },
      behindDocument: true,
      allowOverlap: true,
      wrap: { type: TextWrappingType.NONE },
    },
  });
  return new Paragraph({ spacing: { before: 0, after: 0 }, children: [image] });
}

function exactSection(page: PageLayout): ISectionOptions {
  const children: Paragraph[] = [];
  for (const item of page.items) {
    if (item.type === 'image') {
      const picture = exactPicture(item.image);
      if (picture) children.push(picture);
    } else if (item.type === 'table') {
      for (const row of item.table.rows) for (const cell of row) for (const line of cell.lines) children.push(exactLine(line));
    } else {
      for (const line of item.block.lines) children.push(exactLine(line));
    }
  }
  if (!children.length) children.push(new Paragraph({}));
  return {
    properties: { page: { size: pageSize(page), margin: { top: 0, right: 0, bottom: 0, left: 0, header: 0, footer: 0 } } },
    children,
  };
}

export interface DocxOptions {
  mode?: DocxMode;
  title?: string;
}

export async function writeDocx(layout: DocumentLayout, options: DocxOptions = {}): Promise<Uint8Array> {
  const exact = options.mode === 'exact';
  const pages = layout.pages;
  const sections = pages.map((page) => (exact ? exactSection(page) : flowSection(page, layout.bodySize)));
  const doc = new Document({
    creator: 'pagora',
    title: options.title ? xmlSafe(options.title) : undefined,
    styles: { default: { document: { run: { size: Math.max(2, halfPoints(layout.bodySize)), font: 'Calibri' } } } },
    sections: sections.length ? sections : [{ children: [new Paragraph({})] }],
  });
  return toBytes(await Packer.pack(doc, 'uint8array'));
}
