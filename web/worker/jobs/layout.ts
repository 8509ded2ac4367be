/**
 * Job `layout` (bytes, options): the document layout of the requested pages, with progress after
 * each page. Options: `pages`, `password`, `images` ("none", "bounds", "data"), `tables`.
 */
import type { JobContext } from '../../engine/jobs/protocol';
import { analyseDocument } from '../layout/analyse';
import type { DocumentLayout } from '../layout/types';
import type { LayoutJobOptions } from './layout.contract';

export function layout(context: JobContext, bytes: Uint8Array, options: LayoutJobOptions = {}): Promise<DocumentLayout> {
  return analyseDocument(bytes, { ...options, onProgress: context.progress, signal: context.signal });
}
