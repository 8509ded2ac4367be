/**
 * Scanned-page detection: pages with hardly any text that are mostly covered by pictures, and the
 * resolution of the finest scan among them.
 */
import { analyseDocument, isScannedPage, scanResolution } from '../layout/analyse';
import type { Picture } from '../layout/types';
import type { ScanInfo } from './types';

export interface ScanOptions {
  /** 0-based indexes; default every page. */
  pages?: number[];
  password?: string;
  onProgress?: (done: number, total: number) => void;
  signal?: AbortSignal;
}

export async function scanInfo(bytes: Uint8Array, options: ScanOptions = {}): Promise<ScanInfo> {
  const layout = await analyseDocument(bytes, {
    pages: options.pages,
    password: options.password,
    images: 'bounds',
    tables: false,
    onProgress: options.onProgress,
    signal: options.signal,
  });
  const pictures: Picture[] = layout.pages.flatMap((page) => page.items.flatMap((item) => (item.type === 'image' ? [item.image] : [])));
  return {
    scanned: layout.pages.filter(isScannedPage).map((page) => page.index),
    total: layout.pages.length,
    dpi: scanResolution(pictures),
  };
}
