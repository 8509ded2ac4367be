/**
 * Contract of the job `scanInfo` (bytes, pages, password): which of the pages (default all) look
 * scanned and the scan resolution, with the rules the interface applies to the answer.
 */
import { jobContract } from '../../engine/jobs/protocol';
import type { ScanInfo } from '../ocr/types';

export type { ScanInfo } from '../ocr/types';

/** A page with this many characters or more is no scan, whatever its pictures. */
export const SCANNED_PAGE_MAX_CHARS = 20;

/** Whether a document looks scanned from the scan information of its first pages: at least half of them, and at least one. */
export function looksScanned(info: Pick<ScanInfo, 'scanned' | 'total'>): boolean {
  return info.scanned.length > 0 && info.scanned.length >= Math.ceil(info.total / 2);
}

export const scanInfoJob = jobContract<[bytes: Uint8Array, pages?: number[] | null, password?: string | null], ScanInfo>('scanInfo');
