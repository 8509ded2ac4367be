/**
 * XML output: the document's structure as read — pages, headings, paragraphs, list items with their
 * lines, tables with rows and cells, pictures — with positions in points. One element per line,
 * two spaces of indentation per level.
 */
import type { Block, Box, DocumentLayout, Picture, Table } from '../layout/types';
import { xmlSafe } from './bytes';
import { tableTexts } from './rows';

/** Escapes &, <, > and the double quote (text and attribute values alike). */
export const escapeXml = (text: string) => xmlSafe(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

/** Rounded to two decimals, without trailing zeros. */
export function xmlNumber(value: number): string {
  const rounded = Math.round(value * 100) / 100;
  return String(Object.is(rounded, -0) ? 0 : rounded);
}

type Attr = [string, string | number];

function attrs(list: readonly Attr[]): string {
  return list.map(([k, v]) => ` ${k}="${typeof v === 'number' ? xmlNumber(v) : escapeXml(v)}"`).join('');
}

const boxAttrs = (box: Box): Attr[] => [
  ['x', box.x],
  ['y', box.y],
  ['width', box.w],
  ['height', box.h],
];

function blockXml(block: Block, pad: string): string[] {
  const tag = block.kind === 'heading' ? 'heading' : block.kind === 'listItem' ? 'item' : 'paragraph';
  const list: Attr[] = block.kind === 'heading' ? [['level', block.level ?? 1]] : [];
  list.push(...boxAttrs(block.box), ['dir', block.dir], ['align', block.align], ['size', block.size]);
  if (block.bold) list.push(['bold', 'true']);
  if (block.italic) list.push(['italic', 'true']);
  list.push(['color', block.color]);
  return [
    `${pad}<${tag}${attrs(list)}>`,
    ...block.lines.map((line) => `${pad}  <line${attrs(boxAttrs(line.box))}>${escapeXml(line.text)}</line>`),
    `${pad}</${tag}>`,
  ];
}

function tableXml(table: Table, pad: string): string[] {
  const rows = tableTexts(table);
  return [
    `${pad}<table${attrs([...boxAttrs(table.box), ['rows', rows.length], ['columns', table.colX.length]])}>`,
    ...rows.map((row) => `${pad}  <row>${row.map((text) => `<cell>${escapeXml(text)}</cell>`).join('')}</row>`),
    `${pad}</table>`,
  ];
}

const imageXml = (picture: Picture, pad: string) =>
  `${pad}<image${attrs([...boxAttrs(picture.box), ['pixelWidth', picture.pixelWidth], ['pixelHeight', picture.pixelHeight]])}/>`;

export function writeXml(layout: DocumentLayout, title?: string): Uint8Array {
  const root: Attr[] = [['generator', 'pagora']];
  if (title) root.push(['title', title]);
  root.push(['pages', layout.pages.length]);
  const out = ['<?xml version="1.0" encoding="UTF-8"?>', `<document${attrs(root)}>`];
  for (const page of layout.pages) {
    const head = `  <page${attrs([['number', page.index + 1], ['width', page.width], ['height', page.height]])}`;
    if (!page.items.length) {
      out.push(`${head}/>`);
      continue;
    }
    out.push(`${head}>`);
    for (const item of page.items) {
      if (item.type === 'block') out.push(...blockXml(item.block, '    '));
      else if (item.type === 'table') out.push(...tableXml(item.table, '    '));
      else out.push(imageXml(item.image, '    '));
    }
    out.push('  </page>');
  }
  out.push('</document>', '');
  return new TextEncoder().encode(out.join('\n'));
}
