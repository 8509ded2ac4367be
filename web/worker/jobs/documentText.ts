/**
 * Job `documentText` (bytes, pages): each requested page's text in reading order (blocks, and
 * tables as tab-separated rows), for the AI assistant. Pictures are not read.
 */
import type { JobContext } from '../../engine/jobs/protocol';
import { analyseDocument, pageText } from '../layout/analyse';
import type { PageText } from './documentText.contract';

export async function documentText(context: JobContext, bytes: Uint8Array, pages?: number[]): Promise<PageText[]> {
  const layout = await analyseDocument(bytes, { pages, images: 'none', tables: true, onProgress: context.progress, signal: context.signal });
  return layout.pages.map((page) => ({ index: page.index, text: pageText(page) }));
}
