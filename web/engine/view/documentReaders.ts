/**
 * Readers of what a document holds besides its pages' drawing: destinations, outline, document
 * information, attachments, comments, layers and form fields, read through the rendering library.
 * `DocumentView` caches and hands them out; these functions only read.
 */
import type { PDFDocumentProxy, PDFPageProxy } from 'pdfjs-dist';
import type { OptionalContentConfig } from 'pdfjs-dist/types/src/display/optional_content_config';
import { abortError } from './drawPriority';
import { parsePdfDate } from './pdfDate';

export interface Destination {
  page: number;
  top: number | null;
}

export interface OutlineNode {
  id: string;
  title: string;
  bold: boolean;
  italic: boolean;
  url: string | null;
  dest: unknown;
  children: OutlineNode[];
}

export interface DocumentInfo {
  title: string | null;
  author: string | null;
  subject: string | null;
  keywords: string | null;
  creator: string | null;
  producer: string | null;
  created: Date | null;
  modified: Date | null;
  version: string | null;
  linearized: boolean;
  hasForms: boolean;
}

export interface AttachmentEntry {
  id: string;
  filename: string;
  description: string;
}

export type CommentType =
  | 'note' | 'freeText' | 'highlight' | 'underline' | 'strikeout' | 'squiggly' | 'ink'
  | 'shape' | 'line' | 'stamp' | 'caret' | 'attachment';

export interface CommentSummary {
  id: string;
  page: number;
  type: CommentType;
  author: string;
  contents: string;
  modified: Date | null;
  rect: number[];
  color: string | null;
}

export interface LayerEntry {
  id: string;
  name: string;
  visible: boolean;
}

export type FieldKind = 'text' | 'checkbox' | 'radio' | 'combobox' | 'listbox' | 'button' | 'signature' | 'other';

export interface FormFieldInfo {
  id: string;
  name: string;
  kind: FieldKind;
  page: number;
  value: string;
  rect: number[];
  options: string[];
  exportValue: string | null;
  multiline: boolean;
  readOnly: boolean;
  required: boolean;
  maxLength?: number;
}

const COMMENT_TYPES: Record<string, CommentType> = {
  Text: 'note',
  FreeText: 'freeText',
  Highlight: 'highlight',
  Underline: 'underline',
  StrikeOut: 'strikeout',
  Squiggly: 'squiggly',
  Ink: 'ink',
  Square: 'shape',
  Circle: 'shape',
  Polygon: 'shape',
  PolyLine: 'line',
  Line: 'line',
  Stamp: 'stamp',
  Caret: 'caret',
  FileAttachment: 'attachment',
};

const FIELD_KINDS: Record<string, FieldKind> = {
  text: 'text',
  checkbox: 'checkbox',
  radiobutton: 'radio',
  combobox: 'combobox',
  listbox: 'listbox',
  button: 'button',
  signature: 'signature',
};

function nonBlank(v: unknown): string | null {
  return typeof v === 'string' && v.trim() !== '' ? v : null;
}

/** A destination (name or explicit array) as a page number and a PDF-space top, or null. */
export async function resolveDestination(pdf: PDFDocumentProxy, dest: unknown): Promise<Destination | null> {
  let explicit = dest;
  try {
    if (typeof dest === 'string') explicit = await pdf.getDestination(dest);
  } catch {
    return null;
  }
  if (!Array.isArray(explicit) || explicit.length === 0) return null;
  const target = explicit[0] as unknown;
  let index: number;
  if (typeof target === 'number' && Number.isInteger(target)) {
    index = target;
  } else if (target && typeof target === 'object' && 'num' in target && 'gen' in target) {
    try {
      index = await pdf.getPageIndex(target as { num: number; gen: number });
    } catch {
      return null;
    }
  } else {
    return null;
  }
  if (index < 0 || index >= pdf.numPages) return null;
  const kind = (explicit[1] as { name?: string } | undefined)?.name;
  let top: unknown = null;
  if (kind === 'XYZ') top = explicit[3];
  else if (kind === 'FitH' || kind === 'FitBH') top = explicit[2];
  else if (kind === 'FitR') top = explicit[5];
  return { page: index + 1, top: typeof top === 'number' && Number.isFinite(top) ? top : null };
}

/** The outline as a tree; an unreadable one is empty. */
export async function readOutline(pdf: PDFDocumentProxy): Promise<OutlineNode[]> {
  let raw: Awaited<ReturnType<PDFDocumentProxy['getOutline']>> | null;
  try {
    raw = await pdf.getOutline();
  } catch {
    return [];
  }
  let counter = 0;
  type Raw = { title: string; bold: boolean; italic: boolean; url: string | null; dest: unknown; items: Raw[] };
  const walk = (nodes: Raw[]): OutlineNode[] =>
    nodes.map((n) => {
      const id = `o${counter++}`;
      return { id, title: n.title ?? '', bold: !!n.bold, italic: !!n.italic, url: n.url ?? null, dest: n.dest ?? null, children: walk(n.items ?? []) };
    });
  return walk((raw ?? []) as Raw[]);
}

export async function readInfo(pdf: PDFDocumentProxy): Promise<DocumentInfo> {
  const { info } = (await pdf.getMetadata()) as { info: Record<string, unknown> };
  return {
    title: nonBlank(info.Title),
    author: nonBlank(info.Author),
    subject: nonBlank(info.Subject),
    keywords: nonBlank(info.Keywords),
    creator: nonBlank(info.Creator),
    producer: nonBlank(info.Producer),
    created: parsePdfDate(info.CreationDate),
    modified: parsePdfDate(info.ModDate),
    version: typeof info.PDFFormatVersion === 'string' ? info.PDFFormatVersion : null,
    linearized: !!info.IsLinearized,
    hasForms: !!info.IsAcroFormPresent,
  };
}

async function attachmentTable(pdf: PDFDocumentProxy): Promise<Array<[string, { filename?: string; description?: string; content?: Uint8Array | null }]>> {
  const table = (await pdf.getAttachments()) as unknown;
  if (!table) return [];
  if (table instanceof Map) return [...table.entries()];
  return Object.entries(table as Record<string, never>);
}

export async function readAttachments(pdf: PDFDocumentProxy): Promise<AttachmentEntry[]> {
  try {
    return (await attachmentTable(pdf)).map(([id, a]) => ({ id, filename: a.filename || id, description: a.description ?? '' }));
  } catch {
    return [];
  }
}

export async function readAttachmentContent(pdf: PDFDocumentProxy, id: string): Promise<Uint8Array> {
  const entry = (await attachmentTable(pdf)).find(([key]) => key === id);
  if (!entry) throw new Error(`No attachment named ${id}`);
  if (entry[1].content) return entry[1].content;
  const content = await pdf.getAttachmentContent(id);
  if (!content) throw new Error(`No attachment named ${id}`);
  return content;
}

/** The fields of the library's annotation data read here. */
interface AnnotationData {
  id?: string;
  subtype?: string;
  parentType?: string | null;
  color?: ArrayLike<number> | null;
  titleObj?: { str?: string };
  contentsObj?: { str?: string };
  modificationDate?: string | null;
  rect?: ArrayLike<number>;
}

/** The fields of the library's form-field data read here. */
interface WidgetData {
  id?: unknown;
  name?: string;
  type?: string;
  page?: unknown;
  value?: unknown;
  rect?: ArrayLike<number>;
  items?: unknown;
  exportValues?: unknown;
  multiline?: unknown;
  editable?: unknown;
  readOnly?: unknown;
  required?: unknown;
  charLimit?: unknown;
}

/** Annotations that stay in the PDF as comments, page by page. */
export async function readComments(
  pdf: Pick<PDFDocumentProxy, 'numPages'>,
  getPage: (page: number) => Promise<PDFPageProxy>,
  onProgress?: (page: number, total: number) => void,
  signal?: AbortSignal,
): Promise<CommentSummary[]> {
  const out: CommentSummary[] = [];
  for (let page = 1; page <= pdf.numPages; page++) {
    if (signal?.aborted) throw abortError();
    const annots = (await (await getPage(page)).getAnnotations({ intent: 'display' })) as AnnotationData[];
    for (const a of annots) {
      const type = COMMENT_TYPES[a.subtype ?? ''];
      if (!type || a.parentType === 'Popup') continue;
      const c = a.color;
      out.push({
        id: `${page}:${a.id}`,
        page,
        type,
        author: a.titleObj?.str ?? '',
        contents: a.contentsObj?.str ?? '',
        modified: parsePdfDate(a.modificationDate),
        rect: Array.from(a.rect ?? []),
        color: c && c.length >= 3 ? `rgb(${c[0]} ${c[1]} ${c[2]})` : null,
      });
    }
    onProgress?.(page, pdf.numPages);
  }
  return out;
}

/** The layers of a layer configuration; an unreadable one has none. */
export async function readLayers(configuration: Promise<OptionalContentConfig>): Promise<LayerEntry[]> {
  try {
    const config = await configuration;
    const out: LayerEntry[] = [];
    for (const [id, group] of config as Iterable<[string, { name?: string | null; visible?: boolean }]>) {
      out.push({ id, name: nonBlank(group.name) ?? id, visible: group.visible !== false });
    }
    return out;
  } catch {
    return [];
  }
}

/** Form fields, one entry per widget on a page, sorted by page. */
export async function readFields(pdf: PDFDocumentProxy): Promise<FormFieldInfo[]> {
  const objects = (await pdf.getFieldObjects()) as unknown;
  if (!objects) return [];
  const entries: Array<[string, WidgetData[]]> =
    objects instanceof Map ? [...objects.entries()] : Object.entries(objects as Record<string, WidgetData[]>);
  const list: FormFieldInfo[] = [];
  for (const [name, widgets] of entries) {
    for (const w of widgets) {
      if (typeof w.page !== 'number' || w.page < 0) continue;
      const items = Array.isArray(w.items) ? (w.items as Array<{ displayValue?: string; exportValue?: string }>) : [];
      const value = w.value;
      const field: FormFieldInfo = {
        id: typeof w.id === 'string' && w.id ? w.id : `${name}:${list.length}`,
        name: w.name ?? name,
        kind: FIELD_KINDS[w.type ?? ''] ?? 'other',
        page: w.page + 1,
        value: value == null ? '' : Array.isArray(value) ? value.join(', ') : String(value),
        rect: Array.from(w.rect ?? []),
        options: items.map((i) => i.displayValue ?? i.exportValue ?? ''),
        exportValue: typeof w.exportValues === 'string' ? w.exportValues : null,
        multiline: !!w.multiline,
        readOnly: w.editable === false || !!w.readOnly,
        required: !!w.required,
      };
      if (typeof w.charLimit === 'number' && w.charLimit > 0) field.maxLength = w.charLimit;
      list.push(field);
    }
  }
  return list.sort((a, b) => a.page - b.page);
}
