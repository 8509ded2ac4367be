/** React hooks over a document view: its page labels and a page's thumbnail. */
import { useEffect, useState } from 'react';
import type { DocumentView } from '../engine/view/DocumentView';

/** The document's page labels, or null. */
export function usePageLabels(doc: DocumentView | undefined): string[] | null {
  const [labels, setLabels] = useState<string[] | null>(null);
  useEffect(() => {
    let cancelled = false;
    setLabels(null);
    doc?.pageLabels().then((l) => !cancelled && setLabels(l), () => undefined);
    return () => {
      cancelled = true;
    };
  }, [doc]);
  return labels;
}

/**
 * A page's thumbnail (a JPEG data URL `width` CSS pixels wide), drawn once `wanted` (a lazy caller
 * waits until the page comes near the visible area); null until then. The previous picture stays
 * while a new version is drawn. A caller that stops wanting it (unmounted, another page) aborts
 * its signal, so a thumbnail nobody waits for any more is not drawn.
 */
export function usePageThumbnail(doc: DocumentView, page: number, width: number, version: number, wanted = true): string | null {
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    if (!wanted) return;
    const controller = new AbortController();
    doc.thumbnail(page, width, controller.signal).then(
      (url) => !controller.signal.aborted && setSrc(url),
      () => undefined,
    );
    return () => controller.abort();
  }, [doc, version, page, width, wanted]);
  return src;
}

/**
 * A page's size (page rotation included) once known: the cached size at once, else measured and
 * re-rendered when it arrives. A view replaced by an edit starts with no sizes, so a caller that
 * only read the cache would frame every page like page 1 (or portrait) until something else
 * measured it: a turned page's picture squeezed into an upright frame.
 */
export function usePageSize(doc: DocumentView, page: number): { width: number; height: number } | undefined {
  const known = doc.knownSize(page);
  const [, setMeasured] = useState(0);
  useEffect(() => {
    if (known) return;
    let cancelled = false;
    doc.pageSize(page).then(() => !cancelled && setMeasured((n) => n + 1), () => undefined);
    return () => {
      cancelled = true;
    };
  }, [doc, page, known]);
  return known;
}
