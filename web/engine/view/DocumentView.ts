/**
 * One open file as the rendering library sees it: its lifetime, pages, sizes, drawing, thumbnails,
 * text and links, with the readers of outline, labels, information, attachments, comments, layers
 * and form fields (documentReaders.ts) behind it. The view never writes; changed bytes always lead
 * to a new view. Caches are keyed by page number and are never invalidated inside one view, except
 * thumbnails, whose key carries the layer version.
 */
import type { PDFDocumentLoadingTask, PDFDocumentProxy, PDFPageProxy, PageViewport, TextLayer } from 'pdfjs-dist';
import type { TextContent } from 'pdfjs-dist/types/src/display/api';
import type { OptionalContentConfig } from 'pdfjs-dist/types/src/display/optional_content_config';
import {
  readAttachmentContent,
  readAttachments,
  readComments,
  readFields,
  readInfo,
  readLayers,
  readOutline,
  resolveDestination,
  type AttachmentEntry,
  type CommentSummary,
  type Destination,
  type DocumentInfo,
  type FormFieldInfo,
  type LayerEntry,
  type OutlineNode,
} from './documentReaders';
import { BoundedCache } from './boundedCache';
import { DrawPriority, URGENCY } from './drawPriority';
import { toLogicalContent } from '../text/items';
import { buildPageText, type TextItemLike } from './textGeometry';

export type { AttachmentEntry, CommentSummary, CommentType, Destination, DocumentInfo, FieldKind, FormFieldInfo, LayerEntry, OutlineNode } from './documentReaders';

/** Device pixels one drawn page may use (a 4096 × 4096 budget). */
export const PIXEL_BUDGET = 16_777_216;

/**
 * Pages whose drawing resources (operator lists, decoded pictures) a view keeps; beyond them the
 * least recently drawn page gives its resources back and fetches them again when drawn. Pages in
 * and around the viewport and the thumbnails in reach fit with room to spare.
 */
export const KEPT_PAGES = 24;
/** Text content kept per view (estimated bytes); beyond it the least recently read pages are read again on demand. */
export const TEXT_CACHE_BYTES = 24 * 1024 * 1024;
/** Thumbnail data URLs kept per view (bytes); the least recently shown are drawn again when needed. */
export const THUMB_CACHE_BYTES = 8 * 1024 * 1024;

/** Rough size of a page's text content: the items with their strings, and the page text with its two index maps. */
function textBytes(t: PageText): number {
  let strings = 0;
  for (const item of t.items) strings += item.str.length;
  return t.items.length * 160 + strings * 4 + t.page.length * 10;
}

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

function isCancel(err: unknown): boolean {
  const name = (err as { name?: string } | null)?.name;
  return name === 'RenderingCancelledException' || name === 'AbortException' || name === 'AbortError';
}

interface PendingThumbnail {
  promise: Promise<string>;
  /** Length of the data URL once drawn; counts toward the thumbnail cap. */
  bytes?: number;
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
  /** Drawings under way in the library's drawing worker. */
  private drawingOffThread = 0;
  /** The rendering library, loaded on first use (see `loadPdfLibrary`). */
  private readonly lib: typeof import('pdfjs-dist');
  /** Pages drawn or read lately; an evicted page frees its drawing resources in the library. */
  private readonly pages = new BoundedCache<number, PDFPageProxy>({
    maxBytes: Infinity,
    maxEntries: KEPT_PAGES,
    sizeOf: () => 0,
    onEvict: (p) => void p.cleanup(),
  });
  private readonly texts = new BoundedCache<number, PageText>({ maxBytes: TEXT_CACHE_BYTES, sizeOf: textBytes });
  /** Scale-1 sizes: a few numbers per page, kept for every page because the layout places them all. */
  private readonly sizes = new Map<number, PageSize>();
  private readonly thumbs = new Map<string, PendingThumbnail>();
  private thumbBytes = 0;
  private ocConfig: Promise<OptionalContentConfig> | null = null;
  private labels: Promise<string[] | null> | null = null;
  private fieldsCache: Promise<FormFieldInfo[]> | null = null;
  private destroyed = false;
  private readonly priority = new DrawPriority();

  constructor(pdf: PDFDocumentProxy, task: PDFDocumentLoadingTask, lib: typeof import('pdfjs-dist')) {
    this.pdf = pdf;
    this.task = task;
    this.lib = lib;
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

  /** The library page (a failed one is asked for again next time); counts as a use of its drawing resources. */
  getPage(page: number): Promise<PDFPageProxy> {
    return this.pages.obtain(page, () => this.pdf.getPage(page));
  }

  knownSize(page: number): PageSize | undefined {
    return this.sizes.get(page);
  }

  /** Scale-1 size in points, the page's own rotation included. */
  async pageSize(page: number): Promise<PageSize> {
    const known = this.sizes.get(page);
    if (known) return known;
    // Straight from the library (which keeps its page objects): measuring every page of a long
    // document must not push the pages being drawn out of the kept ones.
    const p = this.pages.peek(page) ?? (await this.pdf.getPage(page));
    const vp = p.getViewport({ scale: 1 });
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
    // Pages are drawn by the library's drawing worker once it has started (a page of large photographs
    // takes hundreds of milliseconds to scale and paint, which would hold up the interface); until
    // then, and where there is none, on this thread, so the first page never waits for it to start.
    const offThread = this.drawsOffThread();
    const target = offThread ? { canvas } : { canvas: null, canvasContext: canvas.getContext('2d')! };
    if (offThread) this.drawingOffThread++;
    const task = p.render({
      ...target,
      viewport,
      transform: ratio !== 1 ? [ratio, 0, 0, ratio, 0, 0] : undefined,
      annotationMode: this.lib.AnnotationMode.ENABLE,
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
      if (offThread) this.drawingOffThread--;
      options.signal?.removeEventListener('abort', onAbort);
    }
  }

  /**
   * Whether pages are drawn by the library's drawing worker of this document, that is, whether it
   * is up. The loading task holds it (`_rendererWorker`, not part of the typed interface); its
   * message handler is set once the worker has answered, and cleared when it is destroyed.
   */
  drawsOffThread(): boolean {
    const worker = this.drawingWorker();
    return !!worker && !worker.destroyed && !!worker.messageHandler;
  }

  private drawingWorker(): { messageHandler?: unknown; destroyed?: boolean; destroy?: () => void } | null {
    return (this.task as unknown as { _rendererWorker?: ReturnType<DocumentView['drawingWorker']> })._rendererWorker ?? null;
  }

  /** The page as a JPEG data URL, `width` CSS pixels wide, drawn at pixel ratio 2. */
  thumbnail(page: number, width: number, signal?: AbortSignal): Promise<string> {
    const key = `${page}:${width}:${this.layerVersion}`;
    let entry = this.thumbs.get(key);
    if (entry) {
      // Most recently used last: the cap drops from the front.
      this.thumbs.delete(key);
      this.thumbs.set(key, entry);
    } else {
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
      created.promise.then(
        (url) => {
          if (this.thumbs.get(key) !== created) return;
          created.bytes = url.length;
          this.thumbBytes += url.length;
          this.trimThumbnails(THUMB_CACHE_BYTES);
        },
        () => {
          if (this.thumbs.get(key) === created) this.thumbs.delete(key);
        },
      );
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

  /** Drops drawn thumbnails, least recently used first, until they hold at most `maxBytes`. */
  private trimThumbnails(maxBytes: number): void {
    for (const [key, entry] of this.thumbs) {
      if (this.thumbBytes <= maxBytes) return;
      if (entry.bytes === undefined) continue;
      this.thumbs.delete(key);
      this.thumbBytes -= entry.bytes;
    }
  }

  /** Text content of a page with its page text and index maps; kept while it fits the text cap. */
  text(page: number): Promise<PageText> {
    return this.texts.obtain(page, async () => {
        // The library's own folding runs before its reordering and turns ligatures around; the
        // text rules fold after putting right-to-left text in reading order.
        const raw = await (await this.getPage(page)).getTextContent({ disableNormalization: true });
        const { content, items } = toLogicalContent(raw);
        const index = buildPageText(items);
        return { content, items, ...index, text: index.page };
    });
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
    const layer = new this.lib.TextLayer({ textContentSource: content, container, viewport });
    await layer.render();
    return layer;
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
  resolveDestination(dest: unknown): Promise<Destination | null> {
    return resolveDestination(this.pdf, dest);
  }

  outline(): Promise<OutlineNode[]> {
    return readOutline(this.pdf);
  }

  /** One label per page, or null when the file has none (or they cannot be read). */
  pageLabels(): Promise<string[] | null> {
    if (!this.labels) this.labels = this.pdf.getPageLabels().catch(() => null);
    return this.labels;
  }

  info(): Promise<DocumentInfo> {
    return readInfo(this.pdf);
  }

  attachments(): Promise<AttachmentEntry[]> {
    return readAttachments(this.pdf);
  }

  attachmentContent(id: string): Promise<Uint8Array> {
    return readAttachmentContent(this.pdf, id);
  }

  /** Annotations that stay in the PDF as comments, page by page. */
  comments(onProgress?: (page: number, total: number) => void, signal?: AbortSignal): Promise<CommentSummary[]> {
    return readComments(this.pdf, (page) => this.getPage(page), onProgress, signal);
  }

  /** The library's annotation data of a page, all intents. */
  async rawAnnotations(page: number): Promise<unknown[]> {
    return (await this.getPage(page)).getAnnotations({ intent: 'any' });
  }

  layers(): Promise<LayerEntry[]> {
    return readLayers(this.optionalContent());
  }

  async setLayerVisible(id: string, visible: boolean): Promise<void> {
    const config = await this.optionalContent();
    config.setVisibility(id, visible);
    this.layerVersion++;
  }

  /** Form fields, one entry per widget on a page, sorted by page; read once per view. */
  fields(): Promise<FormFieldInfo[]> {
    if (!this.fieldsCache) {
      this.fieldsCache = readFields(this.pdf);
      this.fieldsCache.catch(() => (this.fieldsCache = null));
    }
    return this.fieldsCache;
  }

  /**
   * Gives back what the view holds for drawing, for a document nobody looks at now: the kept pages'
   * drawing resources, thumbnails, text, the library's fonts and parsed objects in its worker, and
   * its drawing worker (one per document, about 20 MB; the library cannot start it again, so the
   * document's pages are drawn on this thread from then on). Sizes, outline and labels stay; pages
   * redraw on demand. A drawing under way keeps what it uses.
   */
  release(): void {
    if (this.destroyed) return;
    // A drawing in the worker would fail if the worker went now; the next release looks again.
    const worker = this.drawingWorker();
    if (worker && !worker.destroyed && this.drawingOffThread === 0) worker.destroy?.();
    this.pages.clear();
    this.texts.clear();
    this.trimThumbnails(0);
    // The library refuses while one of its pages is drawing; the next release tries again.
    this.pdf.cleanup().catch(() => undefined);
  }

  /** What the caches hold now (diagnostics and tests). */
  cacheStats(): { pages: number; texts: number; textBytes: number; thumbs: number; thumbBytes: number } {
    return { pages: this.pages.size, texts: this.texts.size, textBytes: this.texts.bytes, thumbs: this.thumbs.size, thumbBytes: this.thumbBytes };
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
    this.thumbBytes = 0;
    this.ocConfig = null;
    this.labels = null;
    this.fieldsCache = null;
    void this.task.destroy().catch(() => undefined);
  }
}
