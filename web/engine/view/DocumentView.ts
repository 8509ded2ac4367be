/**
 * One open file as the rendering library sees it: pages, sizes, drawing, thumbnails, text, links,
 * outline, labels, document information, attachments, comments, layers and form fields. The view
 * never writes; changed bytes always lead to a new view. Caches are keyed by page number and are
 * never invalidated inside one view, except thumbnails, whose key carries the layer version.
 */
import { AnnotationMode, TextLayer } from 'pdfjs-dist';
import type { PDFDocumentLoadingTask, PDFDocumentProxy, PDFPageProxy, PageViewport } from 'pdfjs-dist';
import type { TextContent } from 'pdfjs-dist/types/src/display/api';
import type { OptionalContentConfig } from 'pdfjs-dist/types/src/display/optional_content_config';
import { abortError, DrawPriority, URGENCY } from './drawPriority';
import { parsePdfDate } from './pdfDate';
import { buildPageText, type TextItemLike } from './textGeometry';

/** Device pixels one drawn page may use (a 4096 × 4096 budget). */
export const PIXEL_BUDGET = 16_777_216;

export interface PageSize {
  width: number;
  height: number;
}

export interface PageText {
  content: TextContent;
  /** Only the items that carry a string. */
  items: TextItemLike[];
  /** The page text. */
  page: string;
  /** The same page text, under the name the search engine reads. */
  text: string;
  itemOf: Int32Array;
  charOf: Int32Array;
}

export interface RenderOptions {
  scale: number;
  rotation?: number;
  pixelRatio?: number;
  signal?: AbortSignal;
  /** Drawn as background work (thumbnails, pages ahead of the viewport): it does not hold back background jobs. */
  background?: boolean;
}

export interface ViewLink {
  rect: [number, number, number, number];
  url: string | null;
  dest: unknown;
}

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

/** A text hit: page-space boxes of the match and a snippet with its context. */
export interface TextHit {
  id: string;
  page: number;
  rects: [number, number, number, number][];
  snippet: { before: string; match: string; after: string };
}

export interface SearchOptions {
  caseSensitive?: boolean;
  wholeWord?: boolean;
  signal?: AbortSignal;
  onPage?: (page: number, hits: TextHit[]) => void;
}

/**
 * Text matching over a view's page texts. Normalisation and the matching rules belong to the
 * search feature, which installs its engine here at start.
 */
export interface TextSearchEngine {
  search(view: DocumentView, query: string, options: SearchOptions): Promise<TextHit[]>;
  searchPattern(view: DocumentView, pattern: RegExp, signal?: AbortSignal): Promise<TextHit[]>;
}

let searchEngine: TextSearchEngine | null = null;

export function setTextSearchEngine(engine: TextSearchEngine | null): void {
  searchEngine = engine;
}

function searchUnavailable(): Promise<never> {
  return Promise.reject(new Error('Text search is not available.'));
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

function isCancel(err: unknown): boolean {
  const name = (err as { name?: string } | null)?.name;
  return name === 'RenderingCancelledException' || name === 'AbortException' || name === 'AbortError';
}

function nonBlank(v: unknown): string | null {
  return typeof v === 'string' && v.trim() !== '' ? v : null;
}

interface PendingThumbnail {
  promise: Promise<string>;
  /** Callers still waiting for it (with a signal); Infinity once one asked without a signal. */
  waiting: number;
  started: boolean;
  controller: AbortController;
}

export class DocumentView {
  readonly pdf: PDFDocumentProxy;
  readonly numPages: number;
  readonly fingerprint: string;
  /** Raised each time a layer's visibility changes, so thumbnails are redrawn. */
  layerVersion = 0;

  private readonly task: PDFDocumentLoadingTask;
  private readonly pages = new Map<number, Promise<PDFPageProxy>>();
  private readonly texts = new Map<number, Promise<PageText>>();
  private readonly sizes = new Map<number, PageSize>();
  private readonly thumbs = new Map<string, PendingThumbnail>();
  private ocConfig: Promise<OptionalContentConfig> | null = null;
  private labels: Promise<string[] | null> | null = null;
  private fieldsCache: Promise<FormFieldInfo[]> | null = null;
  private destroyed = false;
  private readonly priority = new DrawPriority();

  constructor(pdf: PDFDocumentProxy, task: PDFDocumentLoadingTask) {
    this.pdf = pdf;
    this.task = task;
    this.numPages = pdf.numPages;
    this.fingerprint = pdf.fingerprints?.[0] ?? '';
    // Every drawing needs the layer configuration: ask for it while the first page loads.
    if (this.numPages > 0) void this.optionalContent().catch(() => undefined);
  }

  /**
   * Runs work that can wait (thumbnails, text layers, links, sizes of pages not shown) once no page
   * in the viewport has been drawn for a moment; one job at a time. A job whose signal aborts before
   * it starts is skipped with an AbortError.
   */
  background<T>(job: () => Promise<T>, options?: { signal?: AbortSignal; urgency?: number }): Promise<T> {
    return this.priority.background(job, options);
  }

  /** Resolves once no page in view is being drawn (see `DrawPriority.whenIdle`). */
  whenDrawingIdle(signal?: AbortSignal): Promise<void> {
    return this.priority.whenIdle(signal);
  }

  get isDestroyed(): boolean {
    return this.destroyed;
  }

  getPage(page: number): Promise<PDFPageProxy> {
    let p = this.pages.get(page);
    if (!p) {
      p = this.pdf.getPage(page);
      this.pages.set(page, p);
      // A page that failed to load may be retried later.
      p.catch(() => this.pages.delete(page));
    }
    return p;
  }

  knownSize(page: number): PageSize | undefined {
    return this.sizes.get(page);
  }

  /** Scale-1 size in points, the page's own rotation included. */
  async pageSize(page: number): Promise<PageSize> {
    const known = this.sizes.get(page);
    if (known) return known;
    const vp = (await this.getPage(page)).getViewport({ scale: 1 });
    const size = { width: vp.width, height: vp.height };
    this.sizes.set(page, size);
    return size;
  }

  /** Viewport at a scale; the rotation is added to the page's own /Rotate. */
  async viewport(page: number, scale: number, rotation = 0): Promise<PageViewport> {
    const p = await this.getPage(page);
    return p.getViewport({ scale, rotation: (((p.rotate + rotation) % 360) + 360) % 360 });
  }

  optionalContent(): Promise<OptionalContentConfig> {
    if (!this.ocConfig) {
      this.ocConfig = this.pdf.getOptionalContentConfig({ intent: 'display' });
      this.ocConfig.catch(() => (this.ocConfig = null));
    }
    return this.ocConfig;
  }

  /**
   * Draws a page into the canvas, sizing it. Returns false when the signal aborted the drawing
   * (the canvas is then incomplete and should be discarded); other failures propagate.
   */
  render(page: number, canvas: HTMLCanvasElement, options: RenderOptions): Promise<boolean> {
    if (options.background) return this.draw(page, canvas, options);
    return this.priority.foreground(() => this.draw(page, canvas, options));
  }

  private async draw(page: number, canvas: HTMLCanvasElement, options: RenderOptions): Promise<boolean> {
    const p = await this.getPage(page);
    if (options.signal?.aborted) return false;
    const viewport = p.getViewport({ scale: options.scale, rotation: (((p.rotate + (options.rotation ?? 0)) % 360) + 360) % 360 });
    let ratio = options.pixelRatio || (typeof window !== 'undefined' ? window.devicePixelRatio : 0) || 1;
    const area = viewport.width * viewport.height;
    if (area * ratio * ratio > PIXEL_BUDGET) ratio = Math.sqrt(PIXEL_BUDGET / area);
    canvas.width = Math.max(1, Math.floor(viewport.width * ratio));
    canvas.height = Math.max(1, Math.floor(viewport.height * ratio));
    // The current layer visibility; a file whose layer configuration cannot be read draws with the defaults.
    let ocPromise: Promise<OptionalContentConfig> | undefined = this.optionalContent();
    try {
      await ocPromise;
    } catch {
      ocPromise = undefined;
    }
    if (options.signal?.aborted) return false;
    const task = p.render({
      canvas,
      viewport,
      transform: ratio !== 1 ? [ratio, 0, 0, ratio, 0, 0] : undefined,
      annotationMode: AnnotationMode.ENABLE,
      optionalContentConfigPromise: ocPromise,
    });
    const onAbort = () => task.cancel();
    options.signal?.addEventListener('abort', onAbort, { once: true });
    try {
      await task.promise;
      return !options.signal?.aborted;
    } catch (err) {
      if (isCancel(err)) return false;
      throw err;
    } finally {
      options.signal?.removeEventListener('abort', onAbort);
    }
  }

  /** The page as a JPEG data URL, `width` CSS pixels wide, drawn at pixel ratio 2. */
  thumbnail(page: number, width: number, signal?: AbortSignal): Promise<string> {
    const key = `${page}:${width}:${this.layerVersion}`;
    let entry = this.thumbs.get(key);
    if (!entry) {
      const controller = new AbortController();
      const created: PendingThumbnail = {
        started: false,
        waiting: 0,
        controller,
        promise: this.priority.background(
          async () => {
            created.started = true;
            const size = await this.pageSize(page);
            const canvas = document.createElement('canvas');
            try {
              await this.render(page, canvas, { scale: width / size.width, pixelRatio: 2, background: true });
              return canvas.toDataURL('image/jpeg', 0.82);
            } finally {
              canvas.width = 0;
              canvas.height = 0;
            }
          },
          { urgency: URGENCY.thumbnail, signal: controller.signal },
        ),
      };
      created.promise.catch(() => {
        if (this.thumbs.get(key) === created) this.thumbs.delete(key);
      });
      this.thumbs.set(key, created);
      entry = created;
    }
    // A thumbnail not yet started is dropped once every caller that asked for it has given up;
    // a caller without a signal keeps it wanted.
    const wanted = entry;
    if (!signal) wanted.waiting = Infinity;
    else if (!signal.aborted) {
      wanted.waiting++;
      signal.addEventListener(
        'abort',
        () => {
          if (--wanted.waiting > 0 || wanted.started) return;
          if (this.thumbs.get(key) === wanted) this.thumbs.delete(key);
          wanted.controller.abort();
        },
        { once: true },
      );
    }
    return wanted.promise;
  }

  /** Text content of a page with its page text and index maps; fetched once per view. */
  text(page: number): Promise<PageText> {
    let p = this.texts.get(page);
    if (!p) {
      p = (async () => {
        const content = await (await this.getPage(page)).getTextContent();
        const items = content.items.filter((it): it is TextItemLike & typeof it => 'str' in it) as unknown as TextItemLike[];
        const index = buildPageText(items);
        return { content, items, ...index, text: index.page };
      })();
      this.texts.set(page, p);
      p.catch(() => this.texts.delete(page));
    }
    return p;
  }

  /** The page's text and index maps, as the search engine reads them (same object every time). */
  pageTextData(page: number): Promise<PageText> {
    return this.text(page);
  }

  async pageText(page: number): Promise<string> {
    return (await this.text(page)).page;
  }

  /** Lays the selectable text of a page over its canvas, inside `container`. */
  async renderTextLayer(page: number, container: HTMLElement, viewport: PageViewport): Promise<TextLayer> {
    const { content } = await this.text(page);
    container.style.setProperty('--total-scale-factor', String(viewport.scale));
    container.style.setProperty('--scale-round-x', '1px');
    container.style.setProperty('--scale-round-y', '1px');
    const layer = new TextLayer({ textContentSource: content, container, viewport });
    await layer.render();
    return layer;
  }

  /** Text search through the installed search engine. */
  search(query: string, options: SearchOptions = {}): Promise<TextHit[]> {
    return searchEngine ? searchEngine.search(this, query, options) : searchUnavailable();
  }

  /** Every non-empty match of a regular expression, page by page (find-and-redact). */
  searchPattern(pattern: RegExp, signal?: AbortSignal): Promise<TextHit[]> {
    return searchEngine ? searchEngine.searchPattern(this, pattern, signal) : searchUnavailable();
  }

  /** Link annotations with a URL or a destination, rectangles in view space. */
  async links(page: number, viewport: PageViewport): Promise<ViewLink[]> {
    try {
      const annots = await (await this.getPage(page)).getAnnotations({ intent: 'display' });
      const out: ViewLink[] = [];
      for (const a of annots as Array<Record<string, unknown>>) {
        if (a.subtype !== 'Link') continue;
        const url = typeof a.url === 'string' && a.url ? a.url : null;
        const dest = a.dest ?? null;
        if (!url && dest == null) continue;
        const r = a.rect as number[];
        const [x1, y1] = viewport.convertToViewportPoint(r[0], r[1]) as number[];
        const [x2, y2] = viewport.convertToViewportPoint(r[2], r[3]) as number[];
        out.push({ rect: [Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2)], url, dest });
      }
      return out;
    } catch {
      return [];
    }
  }

  /** A destination (name or explicit array) as a page number and a PDF-space top, or null. */
  async resolveDestination(dest: unknown): Promise<Destination | null> {
    let explicit = dest;
    try {
      if (typeof dest === 'string') explicit = await this.pdf.getDestination(dest);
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
        index = await this.pdf.getPageIndex(target as { num: number; gen: number });
      } catch {
        return null;
      }
    } else {
      return null;
    }
    if (index < 0 || index >= this.numPages) return null;
    const kind = (explicit[1] as { name?: string } | undefined)?.name;
    let top: unknown = null;
    if (kind === 'XYZ') top = explicit[3];
    else if (kind === 'FitH' || kind === 'FitBH') top = explicit[2];
    else if (kind === 'FitR') top = explicit[5];
    return { page: index + 1, top: typeof top === 'number' && Number.isFinite(top) ? top : null };
  }

  async outline(): Promise<OutlineNode[]> {
    let raw: Awaited<ReturnType<PDFDocumentProxy['getOutline']>> | null;
    try {
      raw = await this.pdf.getOutline();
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

  /** One label per page, or null when the file has none (or they cannot be read). */
  pageLabels(): Promise<string[] | null> {
    if (!this.labels) this.labels = this.pdf.getPageLabels().catch(() => null);
    return this.labels;
  }

  async info(): Promise<DocumentInfo> {
    const { info } = (await this.pdf.getMetadata()) as { info: Record<string, unknown> };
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

  private async attachmentTable(): Promise<Array<[string, { filename?: string; description?: string; content?: Uint8Array | null }]>> {
    const table = (await this.pdf.getAttachments()) as unknown;
    if (!table) return [];
    if (table instanceof Map) return [...table.entries()];
    return Object.entries(table as Record<string, never>);
  }

  async attachments(): Promise<AttachmentEntry[]> {
    try {
      return (await this.attachmentTable()).map(([id, a]) => ({ id, filename: a.filename || id, description: a.description ?? '' }));
    } catch {
      return [];
    }
  }

  async attachmentContent(id: string): Promise<Uint8Array> {
    const entry = (await this.attachmentTable()).find(([key]) => key === id);
    if (!entry) throw new Error(`No attachment named ${id}`);
    if (entry[1].content) return entry[1].content;
    const content = await this.pdf.getAttachmentContent(id);
    if (!content) throw new Error(`No attachment named ${id}`);
    return content;
  }

  /** Annotations that stay in the PDF as comments, page by page. */
  async comments(onProgress?: (page: number, total: number) => void, signal?: AbortSignal): Promise<CommentSummary[]> {
    const out: CommentSummary[] = [];
    for (let page = 1; page <= this.numPages; page++) {
      if (signal?.aborted) throw abortError();
      const annots = (await (await this.getPage(page)).getAnnotations({ intent: 'display' })) as Array<Record<string, any>>;
      for (const a of annots) {
        const type = COMMENT_TYPES[a.subtype as string];
        if (!type || a.parentType === 'Popup') continue;
        const c = a.color as ArrayLike<number> | null | undefined;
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
      onProgress?.(page, this.numPages);
    }
    return out;
  }

  /** The library's annotation data of a page, all intents. */
  async rawAnnotations(page: number): Promise<unknown[]> {
    return (await this.getPage(page)).getAnnotations({ intent: 'any' });
  }

  async layers(): Promise<LayerEntry[]> {
    try {
      const config = await this.optionalContent();
      const out: LayerEntry[] = [];
      for (const [id, group] of config as Iterable<[string, { name?: string | null; visible?: boolean }]>) {
        out.push({ id, name: nonBlank(group.name) ?? id, visible: group.visible !== false });
      }
      return out;
    } catch {
      return [];
    }
  }

  async setLayerVisible(id: string, visible: boolean): Promise<void> {
    const config = await this.optionalContent();
    config.setVisibility(id, visible);
    this.layerVersion++;
  }

  /** Form fields, one entry per widget on a page, sorted by page. */
  fields(): Promise<FormFieldInfo[]> {
    if (!this.fieldsCache) {
      this.fieldsCache = (async () => {
        const objects = (await this.pdf.getFieldObjects()) as unknown;
        if (!objects) return [];
        const entries: Array<[string, Array<Record<string, any>>]> =
          objects instanceof Map ? [...objects.entries()] : Object.entries(objects as Record<string, Array<Record<string, any>>>);
        const list: FormFieldInfo[] = [];
        for (const [name, widgets] of entries) {
          for (const w of widgets) {
            if (typeof w.page !== 'number' || w.page < 0) continue;
            const items = Array.isArray(w.items) ? (w.items as Array<{ displayValue?: string; exportValue?: string }>) : [];
            const value = w.value;
            const field: FormFieldInfo = {
              id: typeof w.id === 'string' && w.id ? w.id : `${name}:${list.length}`,
              name: (w.name as string) ?? name,
              kind: FIELD_KINDS[w.type as string] ?? 'other',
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
      })();
      this.fieldsCache.catch(() => (this.fieldsCache = null));
    }
    return this.fieldsCache;
  }

  /** Clears every cache and ends the library document. */
  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.priority.close();
    this.pages.clear();
    this.texts.clear();
    this.sizes.clear();
    this.thumbs.clear();
    this.ocConfig = null;
    this.labels = null;
    this.fieldsCache = null;
    void this.task.destroy().catch(() => undefined);
  }
}
