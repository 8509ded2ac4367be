/** Contract of the job `layout` (bytes, options): the document layout of the requested pages. */
import { jobContract } from '../../engine/jobs/protocol';
import type { DocumentLayout, PageOptions } from '../layout/types';

export interface LayoutJobOptions extends PageOptions {
  pages?: number[];
  password?: string;
}

export const layoutJob = jobContract<[bytes: Uint8Array, options?: LayoutJobOptions], DocumentLayout>('layout');
