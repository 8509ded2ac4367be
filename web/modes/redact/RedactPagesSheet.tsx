/** "Redact Pages": every page of a range gets a mark over its whole visible box. */
import { useState } from 'react';
import type { DocumentView } from '../../engine/view/DocumentView';
import { useDocument } from '../../shell/documents/useDocument';
import { formatNumber, useLanguage, useT } from '../../shell/i18n';
import { pageSetOf, parseRanges } from '../../shell/ranges';
import { useActiveTab } from '../../shell/state/selectors';
import { useAppStore } from '../../shell/state/store';
import type { SheetProps } from '../../shell/workspace/extensions';
import { ToolSheet } from '../../shell/workspace/ui/Dialog';
import { addMarks, newMark, type Rect } from './marks';

/** The page's visible box in PDF space as the rendering engine reports it; Letter size when unknown. */
async function pageBox(doc: DocumentView, page: number): Promise<Rect> {
  try {
    const view = (await doc.getPage(page)).view;
    if (Array.isArray(view) && view.length === 4 && view.every(Number.isFinite)) return [view[0], view[1], view[2], view[3]];
  } catch {
    // the fallback below
  }
  return [0, 0, 612, 792];
}

export function RedactPagesSheet({ onClose }: SheetProps) {
  const t = useT();
  const lang = useLanguage();
  const tab = useActiveTab();
  const entry = useDocument(tab?.fileId);
  const doc = entry.state === 'ready' ? entry.doc : null;
  const pageCount = doc?.numPages ?? tab?.pageCount ?? 0;
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const ranges = parseRanges(text, pageCount);
  const invalid = text.trim() !== '' && ranges === null;

  const mark = async () => {
    if (!ranges || !doc || !tab?.fileId || busy) return;
    setBusy(true);
    const pages = pageSetOf(ranges).map((index) => index + 1);
    const marks = await Promise.all(pages.map(async (page) => newMark(page, await pageBox(doc, page))));
    addMarks(tab.fileId, marks);
    useAppStore.getState().showToast(t('redact.markedToast', { n: formatNumber(pages.length, lang) }));
    setBusy(false);
    onClose();
  };

  return (
    <ToolSheet
      title={t('t.redactPages')}
      onCancel={onClose}
      className="rd-dialog-420"
      testId="redact-pages"
      cancel={t('action.cancel')}
      actions={[{ label: t('redact.markPages'), testId: 'redact-pages-mark', disabled: !ranges || !doc || busy, onClick: () => void mark() }]}
    >
      <p>{t('redact.pagesHint')}</p>
      <input
        type="text"
        className="ws-input rd-input"
        data-testid="redact-pages-range"
        aria-label={t('t.redactPages')}
        aria-invalid={invalid}
        placeholder={t('redact.pagesPlaceholder')}
        value={text}
        autoFocus
        dir="ltr"
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            void mark();
          }
        }}
      />
    </ToolSheet>
  );
}
