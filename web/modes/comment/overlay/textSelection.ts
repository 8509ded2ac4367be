/**
 * Text selections on the pages' text layers, for the text-markup tools: the selection as lines on
 * each mounted page it covers, and a flat drag turned into the selection it crossed.
 */
import type { Rect } from '../../../engine/annotations';
import { mergeLines, type Box } from '../selectionLines';
import { toPdfRect, type Matrix } from './viewMath';

interface MountedOverlay {
  tabId: string;
  page: number;
  el: () => HTMLElement | null;
  inverse: () => Matrix;
  scale: () => number;
}
/** Mounted overlays by tab and page, so a text selection across pages marks each page it covers. */
const mounted = new Map<string, MountedOverlay>();

/** Lists a page's overlay until the returned function is called. */
export function mountOverlay(key: string, entry: MountedOverlay): () => void {
  mounted.set(key, entry);
  return () => {
    if (mounted.get(key) === entry) mounted.delete(key);
  };
}

export function selectionQuads(tabId: string): Array<{ page: number; lines: Rect[] }> {
  const selection = typeof window !== 'undefined' ? window.getSelection() : null;
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return [];
  const rects: DOMRect[] = [];
  for (let i = 0; i < selection.rangeCount; i++) rects.push(...Array.from(selection.getRangeAt(i).getClientRects()));
  const out: Array<{ page: number; lines: Rect[] }> = [];
  for (const entry of mounted.values()) {
    if (entry.tabId !== tabId) continue;
    const el = entry.el();
    if (!el) continue;
    const frame = el.getBoundingClientRect();
    const s = entry.scale();
    const boxes: Box[] = [];
    for (const r of rects) {
      const left = Math.max(r.left, frame.left);
      const right = Math.min(r.right, frame.right);
      const top = Math.max(r.top, frame.top);
      const bottom = Math.min(r.bottom, frame.bottom);
      if (right <= left || bottom <= top) continue;
      boxes.push({ left: (left - frame.left) / s, top: (top - frame.top) / s, right: (right - frame.left) / s, bottom: (bottom - frame.top) / s });
    }
    const lines = mergeLines(boxes).map((b) =>
      toPdfRect(entry.inverse(), { left: b.left * s, top: b.top * s, right: b.right * s, bottom: b.bottom * s }),
    );
    if (lines.length) out.push({ page: entry.page, lines });
  }
  return out;
}

/**
 * Selects the text of the page's text layer that a flat drag crossed along one line (from `a` to
 * `b`, overlay pixels), as a drag that started on a glyph would have. Character positions inside a
 * run are taken in proportion to its width (the text layer stretches each run to its glyphs).
 * False when the drag crossed no text.
 */
export function selectTextAlong(overlay: HTMLElement, a: readonly number[], b: readonly number[]): boolean {
  const layer = overlay.closest('.pv-page')?.querySelector('.textLayer');
  if (!layer) return false;
  const frame = overlay.getBoundingClientRect();
  const y = frame.top + (a[1] + b[1]) / 2;
  const x1 = frame.left + Math.min(a[0], b[0]);
  const x2 = frame.left + Math.max(a[0], b[0]);
  const runs = [...layer.querySelectorAll('span')]
    .map((span) => ({ node: [...span.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.textContent), box: span.getBoundingClientRect() }))
    .filter((r): r is { node: Text; box: DOMRect } => !!r.node && r.box.top <= y && r.box.bottom >= y && r.box.right > x1 && r.box.left < x2)
    .sort((p, q) => p.box.left - q.box.left);
  if (runs.length === 0) return false;
  const offset = (run: { node: Text; box: DOMRect }, x: number) => {
    const length = run.node.data.length;
    return Math.max(0, Math.min(length, Math.round(((x - run.box.left) / Math.max(1, run.box.width)) * length)));
  };
  const first = runs[0];
  const last = runs[runs.length - 1];
  const range = document.createRange();
  range.setStart(first.node, offset(first, x1));
  range.setEnd(last.node, offset(last, x2));
  if (range.collapsed) return false;
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
  return true;
}
