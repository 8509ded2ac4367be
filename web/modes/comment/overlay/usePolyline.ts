/**
 * A polygon, polyline, perimeter or area being clicked out vertex by vertex: each press adds a
 * vertex, a press on the first vertex, a double click or Enter finishes it, Escape cancels it.
 */
import { useCallback, useEffect, useState, type MutableRefObject } from 'react';
import { getLanguage } from '../../../shell/i18n';
import { measureRecord, minimumVertices, shapeRecord } from '../create';
import { addRecord, authorNow, toolStyle, type Live, type Poly } from './gesture';

export function usePolyline(live: MutableRefObject<Live>, tool: string | null) {
  const [poly, setPoly] = useState<Poly | null>(null);

  // A change of tool abandons the shape being clicked out.
  useEffect(() => {
    setPoly(null);
  }, [tool]);

  const finishPoly = useCallback(
    async (p: Poly | null) => {
      setPoly(null);
      if (!p) return;
      const n = p.vertices.length / 2;
      if (n < minimumVertices(p.kind)) return;
      const l = live.current;
      const { page: pg } = l;
      if (p.kind === 'polygon' || p.kind === 'polyline') await addRecord(l.fileId, shapeRecord(p.kind, pg, p.vertices, toolStyle(l, 'shapes'), authorNow(l)), true);
      else await addRecord(l.fileId, measureRecord(pg, p.kind, p.vertices, toolStyle(l, 'measure'), authorNow(l), getLanguage(), l.rotation), true);
    },
    [live],
  );

  // Enter finishes and Escape cancels a shape being clicked out.
  useEffect(() => {
    if (!poly) return;
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Enter' && e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      if (e.key === 'Enter') void finishPoly(poly);
      else setPoly(null);
    };
    window.addEventListener('keydown', key, true);
    return () => window.removeEventListener('keydown', key, true);
  }, [poly, finishPoly]);

  return { poly, setPoly, finishPoly };
}
