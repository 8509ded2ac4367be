/** Plain-text outputs: the text of each page (TXT) and rows of cells (CSV), both UTF-8 with a byte-order mark. */
import { pageText } from '../layout/analyse';
import type { DocumentLayout } from '../layout/types';
import { DEFAULT_PAGE_SEPARATOR } from './options';
import { tableRows, type RowKind } from './rows';

const BOM = '\ufeff';
const utf8 = new TextEncoder();

/** The pages' texts in reading order, joined by the page separator (line feed, form feed, line feed by default). */
export function writeTxt(layout: DocumentLayout, pageSeparator: string = DEFAULT_PAGE_SEPARATOR): Uint8Array {
  return utf8.encode(`${BOM}${layout.pages.map(pageText).join(pageSeparator)}\n`);
}

export const CSV_SEPARATORS = [',', ';', '\t'] as const;

/** A field in double quotes (inner quotes doubled) when a spreadsheet could split or misread it. */
export function csvField(text: string, separator: string): string {
  return /[",;\t\n\r]/.test(text) || (separator !== '' && text.includes(separator)) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** Table rows only ("tables", an empty row between tables) or every line and table row ("lines"). */
export function writeCsv(layout: DocumentLayout, mode: RowKind = 'tables', separator = ','): Uint8Array {
  const sep = separator || ',';
  const rows = tableRows(layout.pages, mode).map((row) => row.map((field) => csvField(field, sep)).join(sep));
  return utf8.encode(`${BOM}${rows.join('\r\n')}\r\n`);
}
