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

/** A page with this many characters of text (spaces aside) or more is no scan, whatever its pictures. */
const SCAN_MAX_CHARS = 20;

/** The text of a page of the shown document by 0-based index; rejects for a page it does not have. */
export type PageTextReader = (index: number) => Promise<string>;

const checks = new WeakMap<Uint8Array, Promise<boolean>>();

/**
 * Whether the shown text of the first pages leaves room for a scan: enough of them with hardly any
 * text. Most documents have text on their first page, and for them the processing worker and its
 * engine (tens of megabytes, let go only after a while) are not started just for the check. Unknown
 * (no page text could be read) counts as room.
 */
export async function textAllowsScan(pageText: PageTextReader): Promise<boolean> {
  const counts = await Promise.all(BANNER_PAGES.map((i) => pageText(i).then((text) => text.replace(/\s+/g, '').length, () => null)));
  const read = BANNER_PAGES.filter((_, k) => counts[k] !== null);
  if (read.length === 0) return true;
  const sparse = read.filter((i) => (counts[BANNER_PAGES.indexOf(i)] as number) < SCAN_MAX_CHARS);
  return looksScanned({ scanned: sparse, total: read.length });
}

/**
 * Whether the document with these bytes looks scanned; a check that fails counts as no. With the
 * shown document's page text, documents whose first pages carry text are answered without the
 * processing worker.
 */
export function checkScanned(bytes: Uint8Array, pageText?: PageTextReader): Promise<boolean> {
  let check = checks.get(bytes);
  if (!check) {
    const room = pageText ? textAllowsScan(pageText) : Promise.resolve(true);
    check = room.then((maybe) =>
      maybe
        ? runJobToEnd<ScanInfo>('scanInfo', [bytes, BANNER_PAGES, null]).then(looksScanned, (error: unknown) => {
            // Stopped work is no verdict: the next look checks again.
            if (isAbortError(error)) checks.delete(bytes);
            return false;
          })
        : false,
    );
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
