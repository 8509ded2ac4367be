/**
 * Page overlays: layers that modes and features draw over every drawn page (annotations, edit
 * handles, form fields, redaction marks, search hits, signature placement). Each gets the tab,
 * the file id, the page number, the display scale and the page's scale-1 viewport with the view
 * rotation applied; `viewport` is the same at the display scale, for view-space CSS pixels.
 */
import { useSyncExternalStore, type ComponentType } from 'react';
import type { PageViewport } from 'pdfjs-dist';
import type { TabRecord } from '../shell/state/types';

/** A viewport that also converts whole PDF-space rectangles ([x1, y1, x2, y2]) to view space. */
export interface OverlayViewport {
  width: number;
  height: number;
  scale: number;
  rotation: number;
  convertToViewportPoint(x: number, y: number): number[];
  convertToPdfPoint(x: number, y: number): number[];
  convertToViewportRectangle(rect: number[]): number[];
}

export interface PageOverlayProps {
  tab: TabRecord;
  tabId: string;
  fileId: string;
  page: number;
  /** Display scale: zoom × 96/72. */
  scale: number;
  /** Scale-1 viewport, view rotation applied. */
  pageViewport: OverlayViewport;
  /** The same viewport at the display scale. */
  viewport: OverlayViewport;
}

/**
 * Where an overlay sits: `belowText` between the canvas and the text layer (search hits),
 * `aboveText` over the text layer (interactive overlays).
 */
export type OverlayLayer = 'belowText' | 'aboveText';

export interface PageOverlay {
  id: string;
  component: ComponentType<PageOverlayProps>;
  layer: OverlayLayer;
  /** Whether the overlay is active for the tab (its mode, its tool); always when absent. */
  when?: (tab: TabRecord) => boolean;
}

let overlays: PageOverlay[] = [];
const listeners = new Set<() => void>();

function changed(): void {
  for (const l of listeners) l();
}

/** Adds (or replaces, by id) a page overlay; returns its removal. */
export function registerPageOverlay(overlay: PageOverlay): () => void {
  overlays = [...overlays.filter((o) => o.id !== overlay.id), overlay];
  changed();
  return () => {
    if (overlays.includes(overlay)) {
      overlays = overlays.filter((o) => o !== overlay);
      changed();
    }
  };
}

export function usePageOverlays(): readonly PageOverlay[] {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => overlays,
    () => overlays,
  );
}

/** Wraps a library viewport with the rectangle conversion overlays use. */
export function overlayViewport(vp: PageViewport): OverlayViewport {
  return {
    width: vp.width,
    height: vp.height,
    scale: vp.scale,
    rotation: vp.rotation,
    convertToViewportPoint: (x, y) => vp.convertToViewportPoint(x, y) as number[],
    convertToPdfPoint: (x, y) => vp.convertToPdfPoint(x, y) as number[],
    convertToViewportRectangle: (rect) => {
      const [x1, y1] = vp.convertToViewportPoint(rect[0], rect[1]) as number[];
      const [x2, y2] = vp.convertToViewportPoint(rect[2], rect[3]) as number[];
      return [x1, y1, x2, y2];
    },
  };
}
