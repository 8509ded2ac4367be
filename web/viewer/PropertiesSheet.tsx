/** Document Properties: the file's information, page size, byte size and capabilities. */
import { useEffect, useRef, useState } from 'react';
import type { DocumentInfo, DocumentView } from '../engine/view/DocumentView';
import { formatBytes, intlLocale, useLanguage, useT } from '../shell/i18n';
import { useAppStore } from '../shell/state/store';
import type { TabRecord } from '../shell/state/types';

const MM_PER_PT = 25.4 / 72;

/** Page size in millimetres, each side rounded: "210 × 297 mm". */
export function pageSizeMm(size: { width: number; height: number }): string {
  return `${Math.round(size.width * MM_PER_PT)} × ${Math.round(size.height * MM_PER_PT)} mm`;
}

export function PropertiesSheet({ tab, doc }: { tab: TabRecord; doc: DocumentView }) {
  const t = useT();
  const lang = useLanguage();
  const close = () => useAppStore.getState().setUi({ propertiesOpen: false });
  const [info, setInfo] = useState<DocumentInfo | null>(null);
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  const done = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    let cancelled = false;
    doc.info().then((i) => !cancelled && setInfo(i), () => undefined);
    if (doc.numPages > 0) doc.pageSize(1).then((s) => !cancelled && setSize(s), () => undefined);
    done.current?.focus();
    return () => {
      cancelled = true;
    };
  }, [doc]);

  const dash = '—';
  const date = (d: Date | null | undefined) =>
    d
      ? new Intl.DateTimeFormat(intlLocale(lang), { dateStyle: 'long', timeStyle: 'short' }).format(d)
      : dash;
  const yesNo = (v: boolean | undefined) => (v === undefined ? dash : t(v ? 'props.yes' : 'props.no'));
  const rows: [string, string][] = [
    [t('props.file'), tab.title || dash],
    [t('props.title'), info?.title ?? dash],
    [t('props.author'), info?.author ?? dash],
    [t('props.subject'), info?.subject ?? dash],
    [t('props.keywords'), info?.keywords ?? dash],
    [t('props.created'), date(info?.created)],
    [t('props.modified'), date(info?.modified)],
    [t('props.creator'), info?.creator ?? dash],
    [t('props.producer'), info?.producer ?? dash],
    [t('props.version'), info?.version ? `PDF ${info.version}` : dash],
    [t('inspector.pages'), String(doc.numPages)],
    [t('props.pageSize'), size ? pageSizeMm(size) : dash],
    [t('inspector.size'), tab.fileSize != null ? formatBytes(tab.fileSize, lang) : dash],
    [t('props.fastWeb'), yesNo(info?.linearized)],
    [t('props.forms'), yesNo(info?.hasForms)],
  ];
  return (
    <div className="pv-sheet-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div
        className="pv-sheet"
        role="dialog"
        aria-modal="true"
        aria-label={t('view.properties')}
        data-testid="properties-sheet"
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.stopPropagation();
            close();
          }
        }}
      >
        <h2>{t('view.properties')}</h2>
        <dl className="pv-props">
          {rows.map(([label, value]) => (
            <div key={label} className="pv-prop">
              <dt>{label}</dt>
              <dd dir="auto">{value}</dd>
            </div>
          ))}
        </dl>
        <div className="pv-sheet-actions">
          <button ref={done} type="button" className="pv-primary" onClick={close}>
            {t('action.done')}
          </button>
        </div>
      </div>
    </div>
  );
}
