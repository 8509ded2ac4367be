/**
 * Items of the comments pane: every record (editable) and the summaries of annotations that stay in
 * the PDF (not editable); searching, filtering, sorting, grouping by page and the text export.
 */
import { annotationBounds, type AnnotationRecord, type AnnotationReply } from '../../engine/annotations';
import type { CommentSummary, CommentType } from '../../engine/view/DocumentView';

export type ItemType = CommentType | 'measure';

export interface CommentItem {
  /** Record id, or the summary's "{page}:{annotation id}". */
  id: string;
  editable: boolean;
  page: number;
  type: ItemType;
  author: string;
  contents: string;
  /** Milliseconds, or null when unknown. */
  modified: number | null;
  /** Upper edge of the bounds (PDF space). */
  top: number;
  color: string | null;
  replies: number;
  /** The replies themselves, oldest first (records only), for the export. */
  thread: readonly AnnotationReply[];
}

export type SortOrder = 'page' | 'date' | 'author' | 'type';

const RECORD_TYPES: Record<string, ItemType> = {
  highlight: 'highlight',
  underline: 'underline',
  squiggly: 'squiggly',
  strikeout: 'strikeout',
  ink: 'ink',
  rect: 'shape',
  ellipse: 'shape',
  polygon: 'shape',
  line: 'line',
  arrow: 'line',
  polyline: 'line',
  note: 'note',
  text: 'freeText',
  stamp: 'stamp',
  measure: 'measure',
};

/** The dictionary key of a type's label. */
export function typeLabelKey(type: string): string {
  return type in TYPE_KEYS ? TYPE_KEYS[type] : 'comment.other';
}

const TYPE_KEYS: Record<string, string> = {
  note: 'comment.note',
  freeText: 'comment.freeText',
  highlight: 'comment.highlight',
  underline: 'comment.underline',
  strikeout: 'comment.strikeout',
  squiggly: 'comment.squiggly',
  ink: 'comment.ink',
  shape: 'comment.shape',
  line: 'comment.line',
  stamp: 'comment.stamp',
  caret: 'comment.caret',
  attachment: 'comment.attachment',
  measure: 'comment.measure',
};

export function typeOfRecord(record: AnnotationRecord): ItemType {
  return RECORD_TYPES[record.kind] ?? 'note';
}

/** What the pane shows as a record's text: a measurement's label first, a preset stamp's label. */
export function recordContents(record: AnnotationRecord): string {
  if (record.kind === 'measure') return record.contents ? `${record.label} — ${record.contents}` : record.label;
  if (record.kind === 'stamp' && record.stamp.type === 'preset' && !record.contents) return record.stamp.label;
  return record.contents ?? '';
}

export function itemOfRecord(record: AnnotationRecord): CommentItem {
  return {
    id: record.id,
    editable: true,
    page: record.page,
    type: typeOfRecord(record),
    author: record.author ?? '',
    contents: recordContents(record),
    modified: Number.isFinite(record.modified) ? record.modified : null,
    top: annotationBounds(record)[3],
    color: record.color ?? null,
    replies: record.replies?.length ?? 0,
    thread: [...(record.replies ?? [])].sort((a, b) => a.created - b.created),
  };
}

export function itemOfSummary(summary: CommentSummary): CommentItem {
  return {
    id: summary.id,
    editable: false,
    page: summary.page,
    type: summary.type,
    author: summary.author,
    contents: summary.contents,
    modified: summary.modified ? summary.modified.getTime() : null,
    top: summary.rect.length >= 4 ? Math.max(summary.rect[1], summary.rect[3]) : 0,
    color: summary.color,
    replies: 0,
    thread: [],
  };
}

/** Items whose contents or author contain the text (any case), of the checked types (all when none is). */
export function filterItems(items: readonly CommentItem[], query: string, types: ReadonlySet<string>): CommentItem[] {
  const q = query.trim().toLocaleLowerCase();
  return items.filter(
    (item) =>
      (types.size === 0 || types.has(item.type)) &&
      (q === '' || item.contents.toLocaleLowerCase().includes(q) || item.author.toLocaleLowerCase().includes(q)),
  );
}

/** Page ascending then top descending; date newest first; author and type alphabetically. */
export function sortItems(items: readonly CommentItem[], order: SortOrder, typeLabel: (type: string) => string = (t) => t): CommentItem[] {
  const byPage = (a: CommentItem, b: CommentItem) => a.page - b.page || b.top - a.top;
  const list = [...items];
  switch (order) {
    case 'date':
      return list.sort((a, b) => (b.modified ?? -Infinity) - (a.modified ?? -Infinity) || byPage(a, b));
    case 'author':
      return list.sort((a, b) => a.author.localeCompare(b.author) || byPage(a, b));
    case 'type':
      return list.sort((a, b) => typeLabel(a.type).localeCompare(typeLabel(b.type)) || byPage(a, b));
    default:
      return list.sort(byPage);
  }
}

/** Consecutive items of the same page, in the order given. */
export function groupByPage(items: readonly CommentItem[]): Array<{ page: number; items: CommentItem[] }> {
  const groups: Array<{ page: number; items: CommentItem[] }> = [];
  for (const item of items) {
    const last = groups[groups.length - 1];
    if (last && last.page === item.page) last.items.push(item);
    else groups.push({ page: item.page, items: [item] });
  }
  return groups;
}

export interface ExportTexts {
  /** "Page" in the interface language. */
  page: string;
  pageLabel: (page: number) => string;
  typeLabel: (type: string) => string;
  date: (ms: number) => string;
}

/**
 * The comments as plain text: the title, then per page "Page {label}" and one line per item
 * ("  • [Type] Author (date): contents") followed by one line per reply ("      ↳ Author (date):
 * contents"), each page group followed by an empty line.
 */
export function exportText(title: string, items: readonly CommentItem[], texts: ExportTexts): string {
  const lines = [title, ''];
  for (const group of groupByPage(sortItems(items, 'page'))) {
    lines.push(`${texts.page} ${texts.pageLabel(group.page)}`);
    for (const item of group.items) {
      const when = item.modified !== null ? ` (${texts.date(item.modified)})` : '';
      lines.push(`  • [${texts.typeLabel(item.type)}] ${item.author || '—'}${when}: ${item.contents}`);
      for (const reply of item.thread) {
        const at = Number.isFinite(reply.created) ? ` (${texts.date(reply.created)})` : '';
        lines.push(`      ↳ ${reply.author || '—'}${at}: ${reply.contents}`);
      }
    }
    lines.push('');
  }
  return lines.join('\n');
}

/** "{title without .pdf} - Comments.txt". */
export function exportFileName(title: string): string {
  return `${title.replace(/\.pdf$/i, '')} - Comments.txt`;
}
