/**
 * The suggestion to recognise a document that looks scanned: its first three pages are checked
 * once per version of its bytes, and the banner stays away for documents whose suggestion was
 * dismissed (or that were recognised) while the application runs.
 */
import { isAbortError, runJobToEnd } from '../../engine/jobs';
import { useAppStore } from '../../shell/state/store';
import { looksScanned } from '../../worker/ocr/scan';
import type { ScanInfo } from '../../worker/ocr/types';

/** Only the first pages are checked: opening a long document costs no more than a short one. */
export const BANNER_PAGES = [0, 1, 2];

const checks = new WeakMap<Uint8Array, Promise<boolean>>();

/** Whether the document with these bytes looks scanned; a check that fails counts as no. */
export function checkScanned(bytes: Uint8Array): Promise<boolean> {
  let check = checks.get(bytes);
  if (!check) {
    check = runJobToEnd<ScanInfo>('scanInfo', [bytes, BANNER_PAGES, null]).then(looksScanned, (error: unknown) => {
      // Stopped work is no verdict: the next look checks again.
      if (isAbortError(error)) checks.delete(bytes);
      return false;
    });
    checks.set(bytes, check);
  }
  return check;
}

export function isScanBannerDismissed(fileId: string): boolean {
  return useAppStore.getState().ocrDismissed.includes(fileId);
}

export function dismissScanBanner(fileId: string): void {
  const { ocrDismissed, setUi } = useAppStore.getState();
  if (!ocrDismissed.includes(fileId)) setUi({ ocrDismissed: [...ocrDismissed, fileId] });
}
