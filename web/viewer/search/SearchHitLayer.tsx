import { memo, useMemo } from 'react';
import { useSearch } from '../../shell/state/selectors';
import type { Rect } from './geometry';

/** Turns a PDF-space rectangle into view-space CSS pixels (the page viewport's own conversion). */
export interface RectConverter {
  convertToViewportRectangle(rect: number[]): number[];
}

export interface SearchHitLayerProps {
  tabId: string;
  page: number;
  viewport: RectConverter;
}

interface Box {
  key: string;
  left: number;
  top: number;
  width: number;
  height: number;
  active: boolean;
}

export function hitBoxes(rects: readonly Rect[], viewport: RectConverter): Omit<Box, 'key' | 'active'>[] {
  return rects.map((rect) => {
    const [x1, y1, x2, y2] = viewport.convertToViewportRectangle([...rect]);
    return { left: Math.min(x1, x2), top: Math.min(y1, y2), width: Math.abs(x2 - x1), height: Math.abs(y2 - y1) };
  });
}

/** Index of the first hit on `page` or later; hits are in page order. */
export function firstHitOnPage(hits: readonly { page: number }[], page: number): number {
  let lo = 0;
  let hi = hits.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (hits[mid].page < page) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * The tab's search hits on one page, drawn over the page canvas; the active hit stands out.
 * Pointer events pass through to the text layer below.
 */
export const SearchHitLayer = memo(function SearchHitLayer({ tabId, page, viewport }: SearchHitLayerProps) {
  const { hits, active } = useSearch(tabId);
  const boxes = useMemo(() => {
    const out: Box[] = [];
    for (let index = firstHitOnPage(hits, page); index < hits.length && hits[index].page === page; index++) {
      const hit = hits[index];
      hitBoxes(hit.rects, viewport).forEach((box, k) => out.push({ ...box, key: `${hit.id}/${k}`, active: index === active }));
    }
    return out;
  }, [hits, active, page, viewport]);
  if (boxes.length === 0) return null;
  return (
    <div className="pg-search-hits" data-testid="search-hits" data-page={page} aria-hidden="true" style={{ position: 'absolute', inset: 0, pointerEvents: 'none' }}>
      {boxes.map((b) => (
        <div
          key={b.key}
          className={b.active ? 'pg-search-hitbox pg-search-hitbox-active' : 'pg-search-hitbox'}
          style={{
            position: 'absolute',
            left: b.left,
            top: b.top,
            width: b.width,
            height: b.height,
            borderRadius: 2,
            background: b.active ? 'rgba(255, 149, 0, 0.55)' : 'rgba(255, 204, 0, 0.4)',
            mixBlendMode: 'multiply',
            outline: b.active ? '1px solid rgba(230, 110, 0, 0.9)' : undefined,
          }}
        />
      ))}
    </div>
  );
});
