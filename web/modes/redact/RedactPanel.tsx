/** The Redact inspector: what is marked, box colour, overlay text, Apply Redactions and Clear All Marks. */
import { useState } from 'react';
import { useT } from '../../shell/i18n';
import type { TabProps } from '../../shell/workspace/extensions';
import { ToolSheet } from '../../shell/workspace/ui/Dialog';
import { Swatches } from '../../shell/workspace/ui/Swatches';
import { applyMarks } from './apply';
import { clearMarks, markSummary, pendingMarks } from './marks';
import { BOX_COLORS, setRedactSettings, useRedactSettings } from './settings';

export function RedactPanel({ tab }: TabProps) {
  const t = useT();
  const fileId = tab.fileId!;
  const marks = pendingMarks.use(fileId);
  const settings = useRedactSettings(tab.id);
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const { n, p } = markSummary(marks);

  const apply = async () => {
    setBusy(true);
    // A failure is reported by the session and leaves the marks; the sheet closes either way.
    await applyMarks(fileId, settings.color, settings.overlayText, marks);
    setBusy(false);
    setConfirming(false);
  };

  return (
    <section className="ws-insp-section rd-insp" data-testid="redact-inspector">
      <h2>{t('mode.redact')}</h2>
      <p className="ws-muted rd-summary" data-testid="redact-summary">
        {n > 0 ? t('redact.marked', { n, p }) : t('redact.hint')}
      </p>
      <div className="ws-field">
        <span className="ws-field-label" id={`rd-fill-${tab.id}`}>
          {t('redact.fill')}
        </span>
        <Swatches
          className="rd-colors"
          labelledBy={`rd-fill-${tab.id}`}
          testId="redact-colors"
          options={BOX_COLORS.map(({ key, color }) => ({ value: color, color, label: t(`redact.color.${key}`) }))}
          value={settings.color}
          onChange={(color) => setRedactSettings(tab.id, { color })}
        />
      </div>
      <label className="ws-field">
        <span className="ws-field-label">{t('redact.overlay')}</span>
        <input
          type="text"
          className="ws-input"
          data-testid="redact-overlay"
          placeholder={t('redact.overlayPlaceholder')}
          value={settings.overlayText}
          onChange={(e) => setRedactSettings(tab.id, { overlayText: e.target.value })}
        />
      </label>
      <button type="button" className="ws-btn ws-btn-primary" data-testid="redact-apply" disabled={n === 0} onClick={() => setConfirming(true)}>
        {t('redact.apply')}
      </button>
      {n > 0 && (
        <button type="button" className="ws-btn" data-testid="redact-clear" onClick={() => clearMarks(fileId)}>
          {t('redact.clear')}
        </button>
      )}
      <p className="ws-field-hint">{t('redact.removeHint')}</p>
      {confirming && (
        <ToolSheet
          title={t('redact.confirmTitle')}
          className="rd-dialog-440"
          testId="redact-confirm"
          onCancel={() => !busy && setConfirming(false)}
          cancel={t('action.cancel')}
          cancelDisabled={busy}
          actions={[{ label: t('redact.apply'), kind: 'danger', testId: 'redact-confirm-apply', busy, disabled: busy, onClick: () => void apply() }]}
        >
          <p>{t('redact.confirmBody')}</p>
        </ToolSheet>
      )}
    </section>
  );
}
