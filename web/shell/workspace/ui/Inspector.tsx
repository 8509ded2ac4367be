/** The inspector beside the document: the mode's own inspector, or the document and tool summary. */
import { formatBytes, formatNumber, useLanguage, useT } from '../../i18n';
import { useAppStore } from '../../state/store';
import type { TabRecord } from '../../state/types';
import { inspectorOf, useExtensions } from '../extensions';
import { commandEnabled, runCommand } from '../commands';

const MODE_INSPECTORS = new Set(['comment', 'edit', 'form', 'redact', 'protect', 'ai']);

export function Inspector({ tab }: { tab: TabRecord }) {
  const t = useT();
  const lang = useLanguage();
  useExtensions();
  const open = useAppStore((s) => s.inspectorOpen);
  if (!open) return null;
  const Custom = MODE_INSPECTORS.has(tab.mode) && (tab.mode === 'ai' || tab.fileId !== null) ? inspectorOf(tab.mode) : undefined;
  return (
    <aside
      className={`ws-inspector${tab.mode === 'ai' ? ' is-wide' : ''}`}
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
              <dd>{tab.title}</dd>
              <dt>{t('inspector.pages')}</dt>
              <dd>{tab.pageCount != null ? formatNumber(tab.pageCount, lang) : '—'}</dd>
              <dt>{t('inspector.size')}</dt>
              <dd>
                <bdi>{tab.fileSize != null ? formatBytes(tab.fileSize, lang) : t('tab.blank')}</bdi>
              </dd>
              <dt>{t('inspector.mode')}</dt>
              <dd>{t(`mode.${tab.mode}`)}</dd>
            </dl>
            <button type="button" className="ws-btn" disabled={!commandEnabled('properties')} onClick={() => runCommand('properties')}>
              {t('view.properties')}
            </button>
          </section>
          <section className="ws-insp-section">
            <h2>{tab.tool ? t(`t.${tab.tool}`) : t('inspector.tool')}</h2>
            <p className="ws-muted">{tab.tool ? t('inspector.phaseNote') : t('inspector.noTool')}</p>
          </section>
        </>
      )}
    </aside>
  );
}
