/** "Split Document": parts by page count, by top-level bookmarks, or by custom ranges. */
import { useEffect, useState } from 'react';
import { splitByCount, splitByStarts } from '../../engine/core';
import type { DocumentView } from '../../engine/view/DocumentView';
import { useT } from '../../shell/i18n';
import { parseRanges } from '../../shell/ranges/pageRanges';
import { ToolSheet } from '../../shell/workspace/ui/Dialog';
import { Segmented } from '../../shell/workspace/ui/Segmented';

type SplitMode = 'count' | 'bookmarks' | 'custom';

/** Pages (1-based) where the document's top-level bookmarks point; null while they are read. */
function useBookmarkStarts(doc: DocumentView): number[] | null {
  const [starts, setStarts] = useState<number[] | null>(null);
  useEffect(() => {
    let cancelled = false;
    (async () => {
      const top = await doc.outline();
      const pages = await Promise.all(top.map(async (n) => (n.dest ? ((await doc.resolveDestination(n.dest))?.page ?? null) : null)));
      if (!cancelled) setStarts(pages.filter((p): p is number => p !== null));
    })().catch(() => !cancelled && setStarts([]));
    return () => {
      cancelled = true;
    };
  }, [doc]);
  return starts;
}

export function SplitDialog({
  doc,
  pageCount,
  onSplit,
  onClose,
}: {
  doc: DocumentView;
  pageCount: number;
  onSplit: (parts: number[][]) => Promise<boolean>;
  onClose: () => void;
}) {
  const t = useT();
  const [mode, setMode] = useState<SplitMode>('count');
  const [per, setPer] = useState('1');
  const [ranges, setRanges] = useState('');
  const [busy, setBusy] = useState(false);
  const starts = useBookmarkStarts(doc);

  const rangesInvalid = mode === 'custom' && ranges.trim() !== '' && parseRanges(ranges, pageCount) === null;
  let parts: number[][] | null = null;
  if (mode === 'count') parts = splitByCount(pageCount, Number(per));
  else if (mode === 'bookmarks') parts = starts ? splitByStarts(pageCount, starts) : null;
  else parts = parseRanges(ranges, pageCount);

  const run = async () => {
    if (!parts || busy) return;
    setBusy(true);
    const ok = await onSplit(parts);
    setBusy(false);
    if (ok) onClose();
  };

  const modes: { value: SplitMode; label: string }[] = [
    { value: 'count', label: t('organize.split.byCount') },
    { value: 'bookmarks', label: t('organize.split.byBookmarks') },
    { value: 'custom', label: t('organize.split.custom') },
  ];
  return (
    <ToolSheet
      title={t('organize.split.title')}
      onCancel={onClose}
      testId="split-dialog"
      className="og-dialog"
      cancel={t('organize.cancel')}
      status={
        <span className="og-note" data-testid="split-count">
          {parts ? t('organize.split.count', { n: parts.length }) : t('organize.split.none')}
        </span>
      }
      actions={[{ label: t('organize.split.run'), disabled: !parts || busy, onClick: () => void run() }]}
    >
      <p className="og-note">{t('organize.split.intro')}</p>
      <Segmented value={mode} options={modes} onChange={setMode} label={t('organize.split.title')} testId="split-mode" className="og-split-modes" />
      {mode === 'count' && (
        <label className="ws-field">
          <span className="ws-field-label">{t('organize.split.perDocument')}</span>
          <input
            className="ws-input og-number"
            type="number"
            min={1}
            max={pageCount}
            dir="ltr"
            value={per}
            data-testid="split-per"
            onChange={(e) => setPer(e.currentTarget.value)}
            onKeyDown={(e) => e.key === 'Enter' && void run()}
          />
        </label>
      )}
      {mode === 'bookmarks' && (
        <p className="og-note" data-testid="split-bookmarks">
          {starts && starts.length === 0 ? t('organize.split.noOutline') : t('organize.split.bookmarksHint')}
        </p>
      )}
      {mode === 'custom' && (
        <label className="ws-field">
          <span className="ws-field-label">{t('organize.split.custom')}</span>
          <input
            className={`ws-input${rangesInvalid ? ' is-invalid' : ''}`}
            type="text"
            dir="ltr"
            placeholder={t('organize.split.rangesPlaceholder')}
            aria-invalid={rangesInvalid || undefined}
            value={ranges}
            data-testid="split-ranges"
            onChange={(e) => setRanges(e.currentTarget.value)}
            onKeyDown={(e) => e.key === 'Enter' && void run()}
          />
          {rangesInvalid && (
            <span className="ws-field-hint og-error" role="alert">
              {t('organize.split.rangesInvalid')}
            </span>
          )}
        </label>
      )}
    </ToolSheet>
  );
}
