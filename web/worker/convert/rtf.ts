/**
 * RTF output, pure ASCII: paragraphs with their direction, alignment, weight, slant, size and
 * colour, headings a little larger, tables with single borders. Everything beyond ASCII is written
 * as \u escapes (two for characters outside the basic plane). Pictures are not written.
 */
import type { Block, DocumentLayout, Table } from '../layout/types';
import { tableTexts } from './rows';

/** Escapes text for RTF: \ { } get a backslash, tab becomes \tab, non-ASCII becomes \uN? per UTF-16 unit. */
export function escapeRtf(text: string): string {
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    const ch = text[i];
    if (ch === '\\' || ch === '{' || ch === '}') out += `\\${ch}`;
    else if (ch === '\t') out += '\\tab ';
    else if (unit < 128) out += ch;
    // One UTF-16 unit at a time: a character above U+FFFF becomes one escape per surrogate.
    else out += `\\u${unit > 32767 ? unit - 65536 : unit}?`;
  }
  return out;
}

/** Font size in half-points, at least 8. */
const halfPoints = (v: number) => Math.max(8, Math.round(v * 2));

function colorIndexer(): { index: (hex: string) => number; table: () => string } {
  const colors = ['#000000'];
  return {
    index(hex) {
      const key = /^#[0-9A-F]{6}$/i.test(hex) ? hex.toUpperCase() : '#000000';
      let at = colors.indexOf(key);
      if (at < 0) at = colors.push(key) - 1;
      return at + 1;
    },
    table: () =>
      `{\\colortbl;${colors
        .map((c) => `\\red${parseInt(c.slice(1, 3), 16)}\\green${parseInt(c.slice(3, 5), 16)}\\blue${parseInt(c.slice(5, 7), 16)};`)
        .join('')}}`,
  };
}

const ALIGN: Record<Block['align'], string> = { center: '\\qc', justify: '\\qj', right: '\\qr', left: '\\ql' };

function blockLine(block: Block, body: number, color: (hex: string) => number): string {
  const heading = block.kind === 'heading';
  const rtl = block.dir === 'rtl';
  const size = heading ? halfPoints(Math.max(block.size, body * (1.6 - (block.level ?? 1) * 0.15))) : halfPoints(block.size);
  return (
    `\\pard${rtl ? '\\rtlpar' : '\\ltrpar'}${ALIGN[block.align] ?? '\\ql'}${heading ? '\\sa160' : '\\sa120'}` +
    `{${block.bold || heading ? '\\b' : ''}${block.italic ? '\\i' : ''}\\fs${size}\\cf${color(block.color)}${rtl ? '\\rtlch' : '\\ltrch'} ${escapeRtf(block.text)}}\\par`
  );
}

function tableLines(table: Table, body: number): string[] {
  const rows = tableTexts(table);
  const columns = Math.max(1, ...rows.map((r) => r.length));
  let cells = '';
  for (let k = 1; k <= columns; k++) cells += `\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx${Math.round((k * 9360) / columns)}`;
  const out = rows.map((row) => {
    const texts = Array.from({ length: columns }, (_, c) => `\\pard\\intbl\\fs${halfPoints(body)} ${escapeRtf(row[c] ?? '')}\\cell`);
    return `\\trowd\\trgaph80${cells}\n${texts.join(' ')}\\row`;
  });
  out.push('\\pard\\par');
  return out;
}

export function writeRtf(layout: DocumentLayout): Uint8Array {
  const colors = colorIndexer();
  const lines: string[] = [];
  layout.pages.forEach((page, p) => {
    if (p > 0) lines.push('\\page');
    for (const item of page.items) {
      if (item.type === 'block') lines.push(blockLine(item.block, layout.bodySize, colors.index));
      else if (item.type === 'table') lines.push(...tableLines(item.table, layout.bodySize));
    }
  });
  const header = `{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fnil\\fcharset178 Arial;}}${colors.table()}`;
  const text = `${header}\n\\viewkind4\\f0\n${lines.join('\n')}\n}`;
  // Pure ASCII by construction.
  return Uint8Array.from(text, (c) => c.charCodeAt(0));
}
