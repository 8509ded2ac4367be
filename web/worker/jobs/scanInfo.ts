/** Job `scanInfo` (bytes, pages, password): which of the pages (default all) look scanned, and the scan resolution. */
import type { JobContext } from '../../engine/jobs/protocol';
import { scanInfo as scan } from '../ocr/scan';
import type { ScanInfo } from '../ocr/types';

export function scanInfo(context: JobContext, bytes: Uint8Array, pages?: number[] | null, password?: string | null): Promise<ScanInfo> {
  return scan(bytes, { pages: pages ?? undefined, password: password ?? undefined, onProgress: context.progress, signal: context.signal });
}
