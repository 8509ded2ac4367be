/**
 * HTML output: one self-contained UTF-8 page with a section per PDF page, headings, paragraphs,
 * lists, tables and (when asked) the pictures as data URLs, in a right-to-left document when most
 * of the text is.
 */
import type { Block, DocumentLayout, Picture, Table } from '../layout/types';
import { base64 } from './bytes';
import { isRtlDocument, tableTexts } from './rows';

/** Escapes &, <, > and the double quote. */
export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function styleSheet(bodySize: number): string {
  const px = bodySize > 0 ? Math.round(bodySize * 1.33) : 16;
  return [
    `body{font:${px}px/1.55 -apple-system,BlinkMacSystemFont,"Segoe UI","IBM Plex Sans Arabic",Inter,sans-serif;max-width:46rem;margin:2.5rem auto;padding:0 1.25rem;color:#1d1d1f;background:#fff}`,
    'h1,h2,h3{line-height:1.25;margin:1.4em 0 .5em}',
    'table{border-collapse:collapse;margin:1em 0;width:100%}',
    'th,td{border:1px solid #d2d2d7;padding:.35em .6em;text-align:start;vertical-align:top}',
    'th{background:#f5f5f7;font-weight:600}',
    'figure{margin:1em 0}',
    'img{max-width:100%;height:auto}',
    'li[data-marker]{list-style:none}',
    'li[data-marker]::before{content:attr(data-marker) " ";color:#6e6e73}',
    'hr.page-break{border:0;border-top:1px dashed #d2d2d7;margin:2.5em 0}',
    '@media (prefers-color-scheme:dark){body{background:#1c1c1e;color:#f5f5f7}th{background:#2c2c2e}th,td{border-color:#3a3a3c}}',
    '@media print{hr.page-break{border:0;break-after:page}}',
  ].join('\n');
}

function blockAttributes(block: Block, docDir: 'ltr' | 'rtl', bodySize: number): string {
  const styles: string[] = [];
  const rtl = block.dir === 'rtl';
  if (block.align === 'center' || block.align === 'justify' || (block.align === 'right' && !rtl) || (block.align === 'left' && rtl)) {
    styles.push(`text-align:${block.align}`);
  }
  if (block.color.toUpperCase() !== '#000000') styles.push(`color:${block.color}`);
  if (block.kind === 'paragraph') {
    if (bodySize > 0 && Math.abs(block.size - bodySize) > 1.5) styles.push(`font-size:${(block.size / bodySize).toFixed(2)}em`);
    if (block.bold) styles.push('font-weight:600');
  }
  if (block.italic) styles.push('font-style:italic');
  let out = block.dir !== docDir ? ` dir="${block.dir}"` : '';
  if (styles.length) out += ` style="${escapeHtml(styles.join(';'))}"`;
  return out;
}

function tableHtml(table: Table): string {
  const rows = tableTexts(table).map((row, r) => {
    const tag = r === 0 ? 'th' : 'td';
    return `<tr>${row.map((text) => `<${tag}>${escapeHtml(text)}</${tag}>`).join('')}</tr>`;
  });
  return `<table>\n${rows.join('\n')}\n</table>`;
}

function pictureHtml(picture: Picture): string | null {
  if (!picture.data?.length || !picture.mime) return null;
  return `<figure><img src="data:${picture.mime};base64,${base64(picture.data)}" width="${Math.round(picture.box.w)}" alt=""></figure>`;
}

export interface HtmlOptions {
  title?: string;
  baseName?: string;
  images?: boolean;
}

export function writeHtml(layout: DocumentLayout, options: HtmlOptions = {}): Uint8Array {
  const dir = isRtlDocument(layout) ? 'rtl' : 'ltr';
  const title = options.title?.trim() || options.baseName?.trim() || 'Document';
  const body = layout.bodySize;
  const sections = layout.pages.map((page) => {
    const n = page.index + 1;
    const out: string[] = [`<section class="page" id="page-${n}" aria-label="Page ${n}">`];
    let list: 'ol' | 'ul' | null = null;
    const closeList = () => {
      if (list) out.push(`</${list}>`);
      list = null;
    };
    for (const item of page.items) {
      if (item.type === 'block' && item.block.kind === 'listItem') {
        const block = item.block;
        const kind = block.list?.ordered ? 'ol' : 'ul';
        if (list !== kind) {
          closeList();
          out.push(`<${kind}>`);
          list = kind;
        }
        const marker = block.list?.marker ?? '';
        const text = block.text.replace(/^\S+\s*/, '');
        out.push(`<li data-marker="${escapeHtml(marker)}"${blockAttributes(block, dir, body)}>${escapeHtml(text)}</li>`);
        continue;
      }
      closeList();
      if (item.type === 'block') {
        const block = item.block;
        const tag = block.kind === 'heading' ? `h${Math.min(3, Math.max(1, block.level ?? 1))}` : 'p';
        out.push(`<${tag}${blockAttributes(block, dir, body)}>${escapeHtml(block.text)}</${tag}>`);
      } else if (item.type === 'table') {
        out.push(tableHtml(item.table));
      } else if (options.images !== false) {
        const figure = pictureHtml(item.image);
        if (figure) out.push(figure);
      }
    }
    closeList();
    out.push('</section>');
    return out.join('\n');
  });
  const html = [
    '<!doctype html>',
    `<html lang="${dir === 'rtl' ? 'ar' : 'en'}" dir="${dir}">`,
    '<head>',
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    '<meta name="generator" content="pagora">',
    `<title>${escapeHtml(title)}</title>`,
    `<style>\n${styleSheet(body)}\n</style>`,
    '</head>',
    '<body>',
    sections.join('\n<hr class="page-break">\n'),
    '</body>',
    '</html>',
    '',
  ].join('\n');
  return new TextEncoder().encode(html);
}
