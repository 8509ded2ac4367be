/** Redaction with PDFium: the marked areas' content removed, vector graphics cut at the marks, the areas painted. */
import { engineMessages } from './errors';
import { finishRedaction, type FontLoader, type PaintedArea } from '../redaction/finish';
import { prepareRedaction } from '../redaction/prepare';
import { removeGraphics } from '../redaction/graphics';
import { normalizeRect } from '../redaction/rects';
import { modifyDocument } from './scope';
import type { Rect } from './pageObjects';

const COLOR_INTERIOR = 1;
const SUBTYPE_REDACT = 28;

export interface RedactionMark {
  /** 0-based page index. */
  page: number;
  /** PDF-space rectangles [x1, y1, x2, y2]. */
  rects: Rect[];
  color: string;
  overlayText?: string;
}

export interface RedactionOptions {
  /** Faces for overlay text the standard font cannot write (Arabic, for instance). */
  fonts?: FontLoader;
}

/**
 * Removes for good what lies under the marks and paints each marked area in its colour with its
 * overlay text. Text and image pixels under a mark leave the page content, and so do vector
 * graphics and annotations that meet it (with the form fields of removed widgets); the result is a
 * complete new file without earlier revisions. Without any rectangle the very same bytes come back.
 */
export async function applyRedactionMarks(bytes: Uint8Array, marks: RedactionMark[], options: RedactionOptions = {}): Promise<Uint8Array> {
  const byPage = new Map<number, RedactionMark[]>();
  for (const mark of marks) {
    if (!mark.rects?.length) continue;
    const list = byPage.get(mark.page) ?? [];
    list.push(mark);
    byPage.set(mark.page, list);
  }
  if (byPage.size === 0) return bytes;
  const rectsByPage = new Map<number, Rect[]>();
  const areasByPage = new Map<number, PaintedArea[]>();
  for (const [page, pageMarks] of byPage) {
    const areas = pageMarks.flatMap((mark) => mark.rects.map((r) => ({ rect: normalizeRect(r), color: mark.color, overlayText: mark.overlayText })));
    rectsByPage.set(page, areas.map((a) => a.rect));
    areasByPage.set(page, areas);
  }
  const prepared = await prepareRedaction(bytes, rectsByPage);
  const redacted = await modifyDocument(prepared, (s) => {
    const { m, mem } = s;
    const rect = mem.floats(4);
    const quad = mem.floats(8);
    for (const [pageIndex, areas] of areasByPage) {
      const page = s.page(pageIndex);
      removeGraphics(s, page, rectsByPage.get(pageIndex)!);
      for (const { rect: [x1, y1, x2, y2], color, overlayText } of areas) {
        const [r, g, b] = hexBytes(color);
        const annot = m.EPDFPage_CreateAnnot(page, SUBTYPE_REDACT);
        if (!annot) throw new Error(engineMessages.cannotCreateRedaction);
        try {
          mem.writeFloats(rect, [x1, y2, x2, y1]);
          m.FPDFAnnot_SetRect(annot, rect);
          mem.writeFloats(quad, [x1, y2, x2, y2, x1, y1, x2, y1]);
          m.FPDFAnnot_AppendAttachmentPoints(annot, quad);
          m.FPDFAnnot_SetColor(annot, COLOR_INTERIOR, r, g, b, 255);
          if (overlayText) m.EPDFAnnot_SetOverlayText(annot, mem.wstr(overlayText));
        } finally {
          m.FPDFPage_CloseAnnot(annot);
        }
      }
      if (!m.EPDFPage_ApplyRedactions(page)) throw new Error(engineMessages.redactionFailed);
      m.FPDFPage_GenerateContent(page);
    }
  });
  // The engine removes the content but paints nothing; the areas are painted here.
  return finishRedaction(redacted, areasByPage, options.fonts);
}

function hexBytes(hex: string): [number, number, number] {
  const mm = /^#?([0-9a-fA-F]{6})$/.exec(typeof hex === 'string' ? hex.trim() : '');
  if (!mm) return [0, 0, 0];
  const n = parseInt(mm[1], 16);
  return [(n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
}
