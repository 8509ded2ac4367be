/** Contract of the job `documentText` (bytes, pages): each requested page's text in reading order. */
import { jobContract } from '../../engine/jobs/protocol';

export interface PageText {
  /** 0-based page index. */
  index: number;
  text: string;
}

export const documentTextJob = jobContract<[bytes: Uint8Array, pages?: number[]], PageText[]>('documentText');
