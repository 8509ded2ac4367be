/**
 * Spreadsheet output: one sheet per table (the default), per page, or everything on one sheet.
 * Amounts, percentages and currencies become numbers with a matching number format, so they can be
 * calculated with; sheets read right to left when most of the document's text does.
 */
import ExcelJS from 'exceljs';
import type { DocumentLayout } from '../layout/types';
import { toBytes, xmlSafe } from './bytes';
import { parseNumber } from './numbers';
import type { SheetMode } from './options';
import { isRtlDocument, tableRows, tablesOf, tableTexts } from './rows';

export interface XlsxOptions {
  sheets?: SheetMode;
  numbers?: boolean;
  decimal?: string;
  thousands?: string;
}

const NAME_LENGTH = 28;

/**
 * A sheet name the spreadsheet accepts: \ / ? * [ ] : become spaces, at most 28 characters, "Sheet"
 * when nothing is left; a name already taken (case ignored) gets " 2", " 3", … after its first 25
 * characters.
 */
export function sheetName(proposed: string, taken: Set<string>): string {
  let name = proposed.replace(/[\\/?*[\]:]/g, ' ').slice(0, NAME_LENGTH);
  if (!name.trim()) name = 'Sheet';
  // A sheet name may not begin or end with an apostrophe.
  name = name.replace(/^'+|'+$/g, ' ');
  let candidate = name;
  for (let n = 2; taken.has(candidate.toLowerCase()); n++) candidate = `${name.slice(0, 25)} ${n}`;
  taken.add(candidate.toLowerCase());
  return candidate;
}

interface SheetContent {
  name: string;
  rows: string[][];
  boldFirstRow: boolean;
}

function sheetsOf(layout: DocumentLayout, mode: SheetMode): SheetContent[] {
  if (mode === 'perPage') return layout.pages.map((page) => ({ name: `Page ${page.index + 1}`, rows: tableRows([page], 'lines'), boldFirstRow: false }));
  if (mode === 'single') return [{ name: 'Document', rows: tableRows(layout.pages, 'lines'), boldFirstRow: false }];
  const tables = tablesOf(layout);
  if (!tables.length) return [{ name: 'Text', rows: tableRows(layout.pages, 'lines'), boldFirstRow: false }];
  return tables.map(({ table, page }, k) => ({ name: `Table ${k + 1} (p${page})`, rows: tableTexts(table), boldFirstRow: true }));
}

export async function writeXlsx(layout: DocumentLayout, options: XlsxOptions = {}): Promise<Uint8Array> {
  const numbers = options.numbers !== false;
  const decimal = options.decimal || '.';
  const thousands = options.thousands ?? (decimal === ',' ? '.' : ',');
  const workbook = new ExcelJS.Workbook();
  workbook.creator = 'pagora';
  const rtl = isRtlDocument(layout);
  const taken = new Set<string>();
  for (const content of sheetsOf(layout, options.sheets ?? 'perTable')) {
    const sheet = workbook.addWorksheet(sheetName(content.name, taken), { views: [{ rightToLeft: rtl }] });
    const widths: number[] = [];
    content.rows.forEach((texts, r) => {
      const row = sheet.getRow(r + 1);
      texts.forEach((raw, c) => {
        const text = xmlSafe(raw);
        if (text.length) widths[c] = Math.max(widths[c] ?? 0, text.length);
        const cell = row.getCell(c + 1);
        const parsed = numbers ? parseNumber(text, decimal, thousands) : null;
        if (parsed) {
          cell.value = parsed.value;
          if (parsed.format) cell.numFmt = parsed.format;
        } else if (text.length) {
          cell.value = text;
        }
        if (content.boldFirstRow && r === 0) cell.font = { bold: true };
      });
      row.commit();
    });
    widths.forEach((w, c) => {
      if (w !== undefined) sheet.getColumn(c + 1).width = Math.max(8, Math.min(60, w + 2));
    });
  }
  return toBytes(new Uint8Array(await workbook.xlsx.writeBuffer()));
}
