/** The inspector beside the document: the mode's own panel, or the document and tool summary. */
import { useEffect, useState } from 'react';
import { useDocument } from '../../documents/useDocument';
import { formatBytes, formatNumber, useLanguage, useT } from '../../i18n';
import { useAppStore } from '../../state/store';
import type { TabRecord } from '../../state/types';
import { useExtensions } from '../extensions';
import { commandEnabled, runCommand } from '../commands';
import { modeAvailable, modeOf } from '../modeRegistry';

/** Title and author from the document information, once the document is open. */
function useTitleAuthor(fileId: string | null): { title: string | null; author: string | null } {
  const entry = useDocument(fileId);
  const [info, setInfo] = useState<{ title: string | null; author: string | null }>({ title: null, author: null });
  const doc = entry.state === 'ready' ? entry.doc : null;
  useEffect(() => {
    let live = true;
    setInfo({ title: null, author: null });
    doc
      ?.info()
      .then((i) => live && setInfo({ title: i.title ?? null, author: i.author ?? null }))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [doc]);
  return info;
}

export function SidePanel({ tab }: { tab: TabRecord }) {
  const t = useT();
  const lang = useLanguage();
  useExtensions();
  const open = useAppStore((s) => s.inspectorOpen);
  const info = useTitleAuthor(tab.fileId);
  if (!open) return null;
  // A mode's own inspector needs a document unless it says otherwise (the AI panel does not).
  const own = modeAvailable(tab.mode) ? modeOf(tab.mode)?.inspector : undefined;
  const Custom = own && (own.withoutDocument || tab.fileId !== null) ? own.component : undefined;
  return (
    <aside
      className={`ws-inspector${Custom && own?.wide ? ' is-wide' : ''}`}
      aria-label={t('inspector.title')}
      data-testid="inspector"
    >
      {Custom ? (
        <Custom tab={tab} />
      ) : (
        <>
          <section className="ws-insp-section">
            <h2>{t('inspector.document')}</h2>
            <dl className="ws-props">
              <dt>{t('inspector.fileName')}</dt>
              <dd>
                <bdi>{tab.title}</bdi>
              </dd>
              {info.title && (
                <>
                  <dt>{t('props.title')}</dt>
                  <dd>{info.title}</dd>
                </>
              )}
              {info.author && (
                <>
                  <dt>{t('props.author')}</dt>
                  <dd>{info.author}</dd>
                </>
              )}
              <dt>{t('inspector.pages')}</dt>
              <dd>{tab.pageCount != null ? formatNumber(tab.pageCount, lang) : '—'}</dd>
              <dt>{t('inspector.size')}</dt>
              <dd>
                <bdi>{tab.fileSize != null ? formatBytes(tab.fileSize, lang) : t('tab.blank')}</bdi>
              </dd>
              <dt>{t('inspector.mode')}</dt>
              <dd>{t(modeOf(tab.mode)?.label ?? `mode.${tab.mode}`)}</dd>
            </dl>
            <button type="button" className="ws-btn" disabled={!commandEnabled('properties')} onClick={() => runCommand('properties')}>
              {t('view.properties')}
            </button>
          </section>
          {/* A built mode without an inspector of its own has no tool options to show (Read's Select
              and Hand, Organize's page actions): the tool section speaks only for modes not built yet. */}
          {!modeAvailable(tab.mode) && (
            <section className="ws-insp-section">
              <h2>{tab.tool ? t(`t.${tab.tool}`) : t('inspector.tool')}</h2>
              <p className="ws-muted">{tab.tool ? t('inspector.phaseNote') : t('inspector.noTool')}</p>
            </section>
          )}
        </>
      )}
    </aside>
  );
}
