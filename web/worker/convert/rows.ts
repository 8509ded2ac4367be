/**
 * Readings of a document layout that several writers share: the rows of content that spreadsheets
 * and CSV are made of, and whether the document as a whole reads right to left.
 */
import type { DocumentLayout, PageLayout, Table } from '../layout/types';

export type RowKind = 'tables' | 'lines';

/** The texts of a table's rows, a missing cell written as an empty one. */
export function tableTexts(table: Table): string[][] {
  const columns = Math.max(table.colX.length, ...table.rows.map((r) => r.length));
  return table.rows.map((row) => Array.from({ length: columns }, (_, c) => row[c]?.text ?? ''));
}

/**
 * Rows of content in reading order. A table adds an empty row first (unless nothing was collected
 * yet) and then its rows; with "lines", every line of a block adds a row of the line's cell texts.
 */
export function tableRows(pages: readonly PageLayout[], kind: RowKind): string[][] {
  const rows: string[][] = [];
  for (const page of pages) {
    for (const item of page.items) {
      if (item.type === 'table') {
        if (rows.length) rows.push([]);
        rows.push(...tableTexts(item.table));
      } else if (item.type === 'block' && kind === 'lines') {
        for (const line of item.block.lines) rows.push(line.cells.length ? line.cells.map((c) => c.text) : [line.text]);
      }
    }
  }
  return rows;
}

/** More than half of all lines of the document are right-to-left. */
export function isRtlDocument(layout: DocumentLayout): boolean {
  let all = 0;
  let rtl = 0;
  for (const page of layout.pages) {
    for (const line of page.lines) {
      all++;
      if (line.dir === 'rtl') rtl++;
    }
  }
  return rtl * 2 > all;
}

/** Every table of the layout with its 1-based page number, in reading order. */
export function tablesOf(layout: DocumentLayout): { table: Table; page: number }[] {
  return layout.pages.flatMap((page) => page.items.flatMap((item) => (item.type === 'table' ? [{ table: item.table, page: page.index + 1 }] : [])));
}
