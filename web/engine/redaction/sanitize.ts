/**
 * Sanitizing: removing the information a document carries beside its pages — metadata, scripts and
 * actions, attachments, comments, links, form fields, embedded thumbnails and private application
 * data — with a count per category of what was removed. The file is written anew from what is still
 * reachable, so nothing removed (and no earlier revision) stays in it.
 */
import { PDFArray, PDFDict, PDFName, PDFRef, type PDFContext, type PDFDocument, type PDFObject } from 'pdf-lib';
import { loadForEdit, saveEdited } from '../writer/helpers';
import { sweepUnreferenced } from '../writer/sweep';
import { dropReferences } from './references';

export const SANITIZE_CATEGORIES = ['metadata', 'javascript', 'attachments', 'comments', 'links', 'forms', 'thumbnails', 'privateData'] as const;
export type SanitizeCategory = (typeof SANITIZE_CATEGORIES)[number];
export type SanitizeChoice = Partial<Record<SanitizeCategory, boolean>>;

export interface SanitizeResult {
  bytes: Uint8Array;
  report: { removed: Record<SanitizeCategory, number> };
}

const COMMENT_SUBTYPES = new Set([
  'Text', 'FreeText', 'Line', 'Square', 'Circle', 'Polygon', 'PolyLine', 'Highlight', 'Underline', 'Squiggly',
  'StrikeOut', 'Stamp', 'Caret', 'Ink', 'Popup', 'Sound', 'Redact',
]);

const name = (n: string) => PDFName.of(n);

function isJavaScriptAction(context: PDFContext, value: PDFObject | undefined): boolean {
  const action = context.lookup(value);
  return action instanceof PDFDict && action.get(name('S')) === name('JavaScript');
}

function subtypeOf(dict: PDFDict): string {
  const subtype = dict.get(name('Subtype'));
  return subtype instanceof PDFName ? subtype.decodeText() : '';
}

class Sanitizer {
  readonly removed: Record<SanitizeCategory, number> = {
    metadata: 0, javascript: 0, attachments: 0, comments: 0, links: 0, forms: 0, thumbnails: 0, privateData: 0,
  };
  /** Removed annotations still referred to from elsewhere (structure tree, other annotations). */
  readonly gone = new Set<PDFRef>();
  private readonly context: PDFContext;
  private readonly catalog: PDFDict;

  constructor(
    private readonly doc: PDFDocument,
    private readonly on: Record<SanitizeCategory, boolean>,
  ) {
    this.context = doc.context;
    this.catalog = doc.catalog;
  }

  /** Deletes a key when present and counts it. */
  private drop(dict: PDFDict, key: string, category: SanitizeCategory): void {
    if (dict.has(name(key))) {
      dict.delete(name(key));
      this.removed[category]++;
    }
  }

  private names(): PDFDict | undefined {
    const names = this.catalog.lookup(name('Names'));
    return names instanceof PDFDict ? names : undefined;
  }

  catalogLevel(): void {
    const { context, catalog, on } = this;
    if (on.metadata) {
      const info = context.lookup(context.trailerInfo.Info);
      if (info instanceof PDFDict) {
        this.removed.metadata += info.keys().length;
        context.trailerInfo.Info = context.register(context.obj({}));
      }
      this.drop(catalog, 'Metadata', 'metadata');
    }
    if (on.javascript) {
      if (isJavaScriptAction(context, catalog.get(name('OpenAction')))) this.drop(catalog, 'OpenAction', 'javascript');
      this.drop(catalog, 'AA', 'javascript');
      const names = this.names();
      if (names) this.drop(names, 'JavaScript', 'javascript');
      this.outlineScripts();
    }
    if (on.attachments) {
      const names = this.names();
      if (names) this.drop(names, 'EmbeddedFiles', 'attachments');
    }
    if (on.forms) this.drop(catalog, 'AcroForm', 'forms');
    else if (on.javascript) this.fieldScripts();
    if (on.privateData) for (const key of ['PieceInfo', 'SpiderInfo', 'Threads']) this.drop(catalog, key, 'privateData');
  }

  /** Bookmarks that run a script when clicked lose the script (one each). */
  private outlineScripts(): void {
    const outlines = this.context.lookup(this.catalog.get(name('Outlines')));
    const seen = new Set<PDFDict>();
    const visit = (item: PDFObject | undefined, depth: number): void => {
      const dict = this.context.lookup(item);
      if (!(dict instanceof PDFDict) || seen.has(dict) || depth > 64) return;
      seen.add(dict);
      if (isJavaScriptAction(this.context, dict.get(name('A')))) this.drop(dict, 'A', 'javascript');
      visit(dict.get(name('First')), depth + 1);
      visit(dict.get(name('Next')), depth);
    };
    if (outlines instanceof PDFDict) visit(outlines.get(name('First')), 0);
  }

  /** Fields kept in the form lose their scripts (keystroke, format, calculation …; one each). */
  private fieldScripts(): void {
    const form = this.context.lookup(this.catalog.get(name('AcroForm')));
    if (!(form instanceof PDFDict)) return;
    const seen = new Set<PDFDict>();
    const visit = (item: PDFObject | undefined, depth: number): void => {
      const field = this.context.lookup(item);
      if (!(field instanceof PDFDict) || seen.has(field) || depth > 64) return;
      seen.add(field);
      // Widgets are annotations: their scripts are counted with the page.
      if (subtypeOf(field) !== 'Widget') this.drop(field, 'AA', 'javascript');
      const kids = this.context.lookup(field.get(name('Kids')));
      if (kids instanceof PDFArray) for (const kid of kids.asArray()) visit(kid, depth + 1);
    };
    const fields = this.context.lookup(form.get(name('Fields')));
    if (fields instanceof PDFArray) for (const field of fields.asArray()) visit(field, 0);
  }

  pages(): void {
    const { on } = this;
    for (const page of this.doc.getPages()) {
      const node = page.node;
      if (on.thumbnails) this.drop(node, 'Thumb', 'thumbnails');
      if (on.privateData) {
        this.drop(node, 'PieceInfo', 'privateData');
        // Article beads point back at the document's threads, which would stay reachable.
        node.delete(name('B'));
      }
      if (on.javascript) this.drop(node, 'AA', 'javascript');
      this.annotations(node);
    }
  }

  /** The category that removes an annotation of this subtype, when it is chosen. */
  private categoryOf(subtype: string): SanitizeCategory | null {
    const { on } = this;
    if (on.comments && COMMENT_SUBTYPES.has(subtype)) return 'comments';
    if (on.attachments && subtype === 'FileAttachment') return 'attachments';
    if (on.links && subtype === 'Link') return 'links';
    if (on.forms && subtype === 'Widget') return 'forms';
    return null;
  }

  private annotations(node: PDFDict): void {
    const annots = this.context.lookup(node.get(name('Annots')));
    if (!(annots instanceof PDFArray)) return;
    const kept: PDFObject[] = [];
    for (const entry of annots.asArray()) {
      const dict = this.context.lookup(entry);
      if (!(dict instanceof PDFDict)) continue;
      const category = this.categoryOf(subtypeOf(dict));
      if (category) {
        this.removed[category]++;
        if (entry instanceof PDFRef) this.gone.add(entry);
        continue;
      }
      if (this.on.javascript) {
        if (isJavaScriptAction(this.context, dict.get(name('A')))) this.drop(dict, 'A', 'javascript');
        this.drop(dict, 'AA', 'javascript');
      }
      kept.push(entry);
    }
    node.set(name('Annots'), this.context.obj(kept));
  }
}

/** Removes the chosen categories (all when none is given). */
export async function sanitizeDocument(bytes: Uint8Array, categories: SanitizeChoice = {}): Promise<SanitizeResult> {
  const on = Object.fromEntries(SANITIZE_CATEGORIES.map((c) => [c, categories[c] ?? true])) as Record<SanitizeCategory, boolean>;
  const doc = await loadForEdit(bytes);
  const sanitizer = new Sanitizer(doc, on);
  sanitizer.catalogLevel();
  sanitizer.pages();
  dropReferences(doc.context, sanitizer.gone);
  sweepUnreferenced(doc.context);
  return { bytes: await saveEdited(doc), report: { removed: sanitizer.removed } };
}
