/**
 * Job `documentText` (bytes, pages): each requested page's text in reading order (blocks, and
 * tables as tab-separated rows), for the AI assistant. Pictures are not read.
 */
import type { JobContext } from '../../engine/jobs/protocol';
import { analyseDocument, pageText } from '../layout/analyse';

export async function documentText(context: JobContext, bytes: Uint8Array, pages?: number[]): Promise<{ index: number; text: string }[]> {
  const layout = await analyseDocument(bytes, { pages, images: 'none', tables: true, onProgress: context.progress });
  return layout.pages.map((page) => ({ index: page.index, text: pageText(page) }));
}
