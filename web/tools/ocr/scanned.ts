/**
 * The suggestion to recognise a document that looks scanned: its first three pages are checked
 * once per version of its bytes, and the banner stays away for documents whose suggestion was
 * dismissed (or that were recognised) while the application runs.
 */
import { isAbortError, runJob } from '../../engine/jobs';
import { useAppStore } from '../../shell/state/store';
import type { DocumentView } from '../../engine/view/DocumentView';
import { looksScanned, SCANNED_PAGE_MAX_CHARS, scanInfoJob } from '../../worker/jobs/scanInfo.contract';

/** Only the first pages are checked: opening a long document costs no more than a short one. */
export const BANNER_PAGES = [0, 1, 2];

/** The shown document, whose page text (by 1-based page number) answers for most documents. */
export type ShownDocument = Pick<DocumentView, 'pageText'>;

const checks = new WeakMap<Uint8Array, Promise<boolean>>();

/**
 * Whether the shown text of the first pages leaves room for a scan: enough of them with hardly any
 * text (spaces aside). Most documents have text on their first page, and for them the processing
 * worker and its engine (tens of megabytes, let go only after a while) are not started just for the
 * check. Pages the view does not have are left out; none read counts as room.
 */
export async function textAllowsScan(view: ShownDocument): Promise<boolean> {
  const read = await Promise.all(BANNER_PAGES.map((i) => view.pageText(i + 1).then((text) => text.replace(/\s+/g, '').length, () => null)));
  const counts = read.filter((n): n is number => n !== null);
  if (counts.length === 0) return true;
  return looksScanned({ scanned: counts.flatMap((n, k) => (n < SCANNED_PAGE_MAX_CHARS ? [k] : [])), total: counts.length });
}

/**
 * Whether the document with these bytes looks scanned; a check that fails counts as no. With the
 * shown document, documents whose first pages carry text are answered without the processing worker.
 */
export function checkScanned(bytes: Uint8Array, view?: ShownDocument | null): Promise<boolean> {
  let check = checks.get(bytes);
  if (!check) {
    const room = view ? textAllowsScan(view) : Promise.resolve(true);
    check = room.then((maybe) =>
      maybe
        ? runJob(scanInfoJob, [bytes, BANNER_PAGES, null]).then(looksScanned, (error: unknown) => {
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
