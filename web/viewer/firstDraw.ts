/**
 * The first page of a newly opened document is drawn the moment the document opens, while the
 * workspace is still rendering the tab's view: the page view's slot for that page takes the drawing
 * over instead of starting its own. A drawing nobody takes goes back to the spare canvases.
 */
import type { DocumentView } from '../engine/view/DocumentView';
import { onDocumentOpened } from '../engine/view/registry';
import { useAppStore } from '../shell/state/store';
import { modeBody } from '../shell/workspace/modeRegistry';
import { pageCanvases, takePageCanvas } from './canvasPool';
import { displayScale, fitZoom, pageSizeFor } from './layout';

/** How long a finished first drawing waits to be taken. */
const UNCLAIMED_MS = 5000;

export interface FirstDrawing {
  canvas: HTMLCanvasElement;
  /** True once drawn; false when the drawing failed or was not possible. Never rejects. */
  done: Promise<boolean>;
}

interface Pending extends FirstDrawing {
  doc: DocumentView;
  page: number;
  scale: number;
  rotation: number;
}

const pending = new Set<Pending>();

let measured: { width: number; height: number } | null = null;

/** The size of the page area the last page view measured (a new view starts from it). */
export function lastViewport(): { width: number; height: number } | null {
  return measured;
}

export function rememberViewport(size: { width: number; height: number }): void {
  measured = size;
}

/** The first drawing of this page at this scale and rotation, taken by the caller (at most once). */
export function claimFirstDrawing(doc: DocumentView, page: number, scale: number, rotation: number): FirstDrawing | null {
  for (const p of pending) {
    if (p.doc !== doc || p.page !== page || p.rotation !== rotation || Math.abs(p.scale - scale) > 1e-9) continue;
    pending.delete(p);
    return p;
  }
  return null;
}

/** What the active tab showing this file would draw first, or null (another body, or a fit without a measured area). */
async function firstPageOf(fileId: string, doc: DocumentView): Promise<{ page: number; scale: number; rotation: number } | null> {
  const state = useAppStore.getState();
  const tab = state.tabs.find((t) => t.id === state.activeId);
  if (!tab || tab.fileId !== fileId || modeBody(tab.mode) !== undefined || doc.numPages === 0) return null;
  const page = Math.min(Math.max(1, tab.page), doc.numPages);
  if (!tab.fit) return { page, scale: displayScale(tab.zoom), rotation: tab.rotation };
  const area = measured;
  if (!area) return null;
  await doc.pageSize(1);
  const zoom = fitZoom(tab.fit, pageSizeFor((p) => doc.knownSize(p), 1, tab.rotation), tab.spread, area);
  return { page, scale: displayScale(zoom), rotation: tab.rotation };
}

function startFirstDrawing(fileId: string, doc: DocumentView): void {
  void (async () => {
    const first = await firstPageOf(fileId, doc);
    if (!first) return;
    const size = pageSizeFor((p) => doc.knownSize(p), first.page, first.rotation);
    const canvas = takePageCanvas(size.width * first.scale, size.height * first.scale);
    let settle: (ok: boolean) => void = () => undefined;
    const entry: Pending = { ...first, doc, canvas, done: new Promise<boolean>((resolve) => (settle = resolve)) };
    pending.add(entry);
    let ok = false;
    try {
      ok = await doc.render(first.page, canvas, { scale: first.scale, rotation: first.rotation });
    } catch {
      // the view's own drawing reports the page's failure
    }
    settle(ok);
    // Until taken the canvas is this drawing's; a drawing nobody took is a spare canvas again.
    setTimeout(
      () => {
        if (pending.delete(entry)) pageCanvases().give(canvas);
      },
      ok ? UNCLAIMED_MS : 0,
    );
  })().catch(() => undefined);
}

let installed = false;

export function installFirstDrawing(): void {
  if (installed) return;
  installed = true;
  onDocumentOpened(startFirstDrawing);
}
