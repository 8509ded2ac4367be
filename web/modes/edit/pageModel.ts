/**
 * What edit mode knows about a page: its text lines and images (read with PDFium from the
 * session's bytes) and its links (from the rendering library's view of the document). Computed
 * once per bytes and page and shared by every overlay and inspector of that page; a failed
 * computation is not kept, so the next look tries again.
 */
import { useEffect, useState } from 'react';
import { readPageObjects, readSecurity, type ImageObjectInfo, type Rect } from '../../engine/pdfium/content';
import { isPasswordError } from '../../engine/pdfium/errors';
import type { DocumentView } from '../../engine/view/DocumentView';
import { buildTextLines, type TextLine } from './lines';

export interface PageLink {
  /** The annotation's id: "{object number}R{generation, when not 0}". */
  id: string;
  /** PDF space. */
  rect: Rect;
  url: string | null;
  dest: unknown;
}

export interface PageContent {
  lines: TextLine[];
  images: ImageObjectInfo[];
  /** The document is encrypted: it can be looked at but not changed until its protection is removed. */
  locked: boolean;
}

export interface PageModel extends PageContent {
  links: PageLink[];
}

const contentCache = new WeakMap<Uint8Array, Map<number, Promise<PageContent>>>();
const linkCache = new WeakMap<DocumentView, Map<number, Promise<PageLink[]>>>();

function cached<K extends object, T>(cache: WeakMap<K, Map<number, Promise<T>>>, key: K, page: number, make: () => Promise<T>): Promise<T> {
  let pages = cache.get(key);
  if (!pages) cache.set(key, (pages = new Map()));
  let entry = pages.get(page);
  if (!entry) {
    const made = make();
    entry = made;
    pages.set(page, made);
    made.catch(() => {
      if (pages.get(page) === made) pages.delete(page);
    });
  }
  return entry;
}

/** Whether edits of these bytes must be refused: they are encrypted (with or without an open password). */
export async function isLocked(bytes: Uint8Array): Promise<boolean> {
  try {
    return (await readSecurity(bytes)).encrypted;
  } catch (err) {
    if (isPasswordError(err)) return true;
    throw err;
  }
}

/** Lines and images of a page (0-based index), cached per bytes. */
export function pageContent(bytes: Uint8Array, pageIndex: number): Promise<PageContent> {
  return cached(contentCache, bytes, pageIndex, async () => {
    if (await isLocked(bytes)) return { lines: [], images: [], locked: true };
    const objects = await readPageObjects(bytes, pageIndex);
    return { lines: buildTextLines(objects.texts), images: objects.images, locked: false };
  });
}

const finite = (r: unknown): r is number[] => Array.isArray(r) && r.length === 4 && r.every((v) => Number.isFinite(v));

/** The page's link annotations (1-based page), cached per document view. */
export function pageLinks(view: DocumentView, page: number): Promise<PageLink[]> {
  return cached(linkCache, view, page, async () => {
    const links: PageLink[] = [];
    for (const a of (await view.rawAnnotations(page)) as Array<Record<string, unknown>>) {
      if (a.subtype !== 'Link' || typeof a.id !== 'string' || !/^\d+R\d*$/.test(a.id) || !finite(a.rect)) continue;
      const [x1, y1, x2, y2] = a.rect;
      const url = typeof a.url === 'string' && a.url ? a.url : typeof a.unsafeUrl === 'string' && a.unsafeUrl ? a.unsafeUrl : null;
      links.push({
        id: a.id,
        rect: [Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2)],
        url,
        dest: a.dest ?? null,
      });
    }
    return links;
  });
}

/** The model of a page (1-based) for the current bytes and view; null while it is computed or when it failed. */
export function usePageModel(bytes: Uint8Array | undefined, view: DocumentView | null, page: number): { model: PageModel | null; error: unknown } {
  const [state, setState] = useState<{ key: unknown[]; model: PageModel | null; error: unknown }>({ key: [], model: null, error: null });
  useEffect(() => {
    if (!bytes) return;
    let live = true;
    Promise.all([pageContent(bytes, page - 1), view ? pageLinks(view, page) : Promise.resolve([])]).then(
      ([content, links]) => live && setState({ key: [bytes, view, page], model: { ...content, links }, error: null }),
      (error) => live && setState({ key: [bytes, view, page], model: null, error }),
    );
    return () => {
      live = false;
    };
  }, [bytes, view, page]);
  const current = state.key[0] === bytes && state.key[1] === view && state.key[2] === page;
  return current ? { model: state.model, error: state.error } : { model: null, error: null };
}
