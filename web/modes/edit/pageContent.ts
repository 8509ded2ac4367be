/**
 * Drawing on top of an existing page. A page's own content may leave its graphics state changed
 * (a transformation without a matching restore is common); whatever is appended after it would be
 * moved or scaled with it. So the first drawing on a page puts the old content between a save and
 * a restore, in two small marked streams; pages wrapped by an earlier edit are not wrapped again,
 * so repeated edits never nest saves.
 */
import { PDFName, type PDFPage } from 'pdf-lib';
import { pageContents, setPageContents } from '../../engine/writer/helpers';

const GUARD = PDFName.of('PagoraGuard');

export function isolatePageContent(page: PDFPage): void {
  const streams = pageContents(page);
  if (streams.length === 0 || streams[0].dict.get(GUARD)) return;
  const context = page.doc.context;
  const open = context.stream('q', { PagoraGuard: true });
  const close = context.stream('Q', { PagoraGuard: true });
  setPageContents(page, [open, ...streams, close]);
}
