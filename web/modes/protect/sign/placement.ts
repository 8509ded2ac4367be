/**
 * The placement request: at most one per application. While it exists, the pages of the requesting
 * tab take a click or a drag that says where a signature goes. Each kind of signature (a digital
 * one here; a picture of a handwritten one elsewhere) registers how big its default box is, what
 * its preview shows and what placing it does.
 */
import type { ReactNode } from 'react';
import { create } from 'zustand';
import type { TabRecord } from '../../../shell/state/types';

export interface DigitalPlacement {
  tabId: string;
  kind: 'digital';
  idKey: string;
  /** The ID's password, for this one placement only. */
  password: string;
  reason: string;
  location: string;
}

/** Another kind of signature placed the same way (its fields belong to its feature). */
export interface OtherPlacement {
  tabId: string;
  kind: string;
  [field: string]: unknown;
}

export type PlacementRequest = DigitalPlacement | OtherPlacement;

export type PdfRect = [number, number, number, number];

/** A box in view pixels of a page. */
export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** A view-space box as a normalised PDF rectangle of the page. */
export function boxToPdf(box: Box, toPdf: (x: number, y: number) => number[]): PdfRect {
  const [x1, y1] = toPdf(box.left, box.top);
  const [x2, y2] = toPdf(box.left + box.width, box.top + box.height);
  return [Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2)];
}

export interface PlacementKind {
  /** The box a click places, in points as the page is seen. */
  defaultSize(request: PlacementRequest): { width: number; height: number };
  /** What the hover preview shows inside the box. */
  preview(request: PlacementRequest): ReactNode;
  /** Places the signature: `page` 1-based, `rect` in PDF points of that page. */
  place(request: PlacementRequest, tab: TabRecord, page: number, rect: PdfRect): Promise<void>;
}

interface PlacementState {
  request: PlacementRequest | null;
  /** The tab whose document is being signed, while that runs. */
  busyTab: string | null;
}

export const usePlacementStore = create<PlacementState>(() => ({ request: null, busyTab: null }));

const kinds = new Map<string, PlacementKind>();

export function registerPlacementKind(kind: string, handler: PlacementKind): () => void {
  kinds.set(kind, handler);
  return () => {
    if (kinds.get(kind) === handler) kinds.delete(kind);
  };
}

export function placementKind(kind: string): PlacementKind | undefined {
  return kinds.get(kind);
}

/** Sets the request, replacing any other. */
export function setPlacement(request: PlacementRequest): void {
  usePlacementStore.setState({ request });
}

export function clearPlacement(): void {
  if (usePlacementStore.getState().request) usePlacementStore.setState({ request: null });
}

export function setBusyTab(tabId: string | null): void {
  usePlacementStore.setState({ busyTab: tabId });
}
