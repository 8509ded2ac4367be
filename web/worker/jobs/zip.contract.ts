/** Contract of the job `zip` (files, subfolder): a ZIP archive with one entry per file. */
import { jobContract } from '../../engine/jobs/protocol';

export interface ZipEntry {
  name: string;
  data: Uint8Array;
  mime: string;
}

export const zipJob = jobContract<[files: ZipEntry[], subfolder?: string], Uint8Array>('zip');
