import { memo, useEffect, useMemo, useState } from 'react';
import { getDocument } from '../../engine/view/registry';
import { useSearch } from '../../shell/state/selectors';
import type { SearchHit } from '../../shell/state/types';
import { spanRects, type PageTextData, type Rect } from './geometry';
import { onPageFontsLoaded } from './pageFonts';
import { firstHitOnPage } from './searchDocument';

/** Turns a PDF-space rectangle into view-space CSS pixels (the page viewport's own conversion). */
export interface RectConverter {
  convertToViewportRectangle(rect: number[]): number[];
}

export interface SearchHitLayerProps {
  tabId: string;
  /** The file whose page text the hits were found in; without it the hits' own boxes are drawn. */
  fileId?: string;
  page: number;
  viewport: RectConverter;
}

/**
 * The page text the hits of a page were found in, once this page's fonts may be loaded: a search
 * runs over pages not drawn yet, whose boxes could only be estimated, so the drawn page measures
 * them again on its own glyphs (and again when more fonts arrive).
 */
function usePageTextForHits(fileId: string | undefined, page: number, wanted: boolean): { data: PageTextData | null; fonts: number } {
  const [data, setData] = useState<PageTextData | null>(null);
  const [fonts, setFonts] = useState(0);
  const doc = fileId ? getDocument(fileId) : undefined;
  useEffect(() => {
    if (!wanted || !doc) return;
    let live = true;
    doc.pageTextData(page).then((d) => live && setData(d), () => undefined);
    const off = onPageFontsLoaded(() => setFonts((n) => n + 1));
    return () => {
      live = false;
      off();
    };
  }, [doc, page, wanted]);
  return { data: wanted ? data : null, fonts };
}

function rectsOf(hit: SearchHit, data: PageTextData | null): readonly Rect[] {
  if (!data || !hit.span) return hit.rects;
  const rects = spanRects(data, hit.span[0], hit.span[1]);
  return rects.length ? rects : hit.rects;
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


/**
 * The tab's search hits on one page, drawn over the page canvas; the active hit stands out.
 * Pointer events pass through to the text layer below.
 */
export const SearchHitLayer = memo(function SearchHitLayer({ tabId, fileId, page, viewport }: SearchHitLayerProps) {
  const { hits, active } = useSearch(tabId);
  const first = firstHitOnPage(hits, page);
  const { data, fonts } = usePageTextForHits(fileId, page, first < hits.length && hits[first].page === page);
  const boxes = useMemo(() => {
    const out: Box[] = [];
    for (let index = first; index < hits.length && hits[index].page === page; index++) {
      const hit = hits[index];
      hitBoxes(rectsOf(hit, data), viewport).forEach((box, k) => out.push({ ...box, key: `${hit.id}/${k}`, active: index === active }));
    }
    return out;
    // eslint-disable-next-line react-hooks/exhaustive-deps -- fonts stands for the loaded fonts the boxes are measured on
  }, [hits, active, page, viewport, first, data, fonts]);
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
            background: b.active ? 'rgba(255, 159, 10, 0.7)' : 'rgba(255, 214, 10, 0.55)',
            mixBlendMode: 'multiply',
            outline: b.active ? '2px solid #ff9f0a' : undefined,
          }}
        />
      ))}
    </div>
  );
});
