/** The Redact inspector: what is marked, box colour, overlay text, Apply Redactions and Clear All Marks. */
import { useState } from 'react';
import { useT } from '../../shell/i18n';
import type { TabProps } from '../../shell/workspace/extensions';
import { Dialog } from '../../shell/workspace/ui/Dialog';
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
        <div
          className="rd-colors"
          role="radiogroup"
          aria-labelledby={`rd-fill-${tab.id}`}
          data-testid="redact-colors"
          onKeyDown={(e) => {
            const rtl = document.documentElement.dir === 'rtl';
            const step = e.key === 'ArrowRight' ? (rtl ? -1 : 1) : e.key === 'ArrowLeft' ? (rtl ? 1 : -1) : e.key === 'ArrowDown' ? 1 : e.key === 'ArrowUp' ? -1 : 0;
            if (!step) return;
            e.preventDefault();
            const i = BOX_COLORS.findIndex((c) => c.color === settings.color);
            const next = BOX_COLORS[(i + step + BOX_COLORS.length) % BOX_COLORS.length];
            setRedactSettings(tab.id, { color: next.color });
            (e.currentTarget.querySelector(`[data-color="${next.color}"]`) as HTMLElement | null)?.focus();
          }}
        >
          {BOX_COLORS.map(({ key, color }) => (
            <button
              key={key}
              type="button"
              role="radio"
              className="rd-color"
              data-color={color}
              aria-checked={settings.color === color}
              aria-label={t(`redact.color.${key}`)}
              title={t(`redact.color.${key}`)}
              tabIndex={settings.color === color ? 0 : -1}
              style={{ background: color }}
              onClick={() => setRedactSettings(tab.id, { color })}
            />
          ))}
        </div>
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
        <Dialog
          title={t('redact.confirmTitle')}
          className="rd-dialog-440"
          testId="redact-confirm"
          onCancel={() => !busy && setConfirming(false)}
          footer={
            <>
              <button type="button" className="ws-btn" disabled={busy} onClick={() => setConfirming(false)}>
                {t('action.cancel')}
              </button>
              <button type="button" className="ws-btn rd-danger" data-testid="redact-confirm-apply" disabled={busy} aria-busy={busy} onClick={() => void apply()}>
                <span className="rd-busy">
                  {busy && <span className="pv-spinner rd-spinner" aria-hidden="true" />}
                  {t('redact.apply')}
                </span>
              </button>
            </>
          }
        >
          <p>{t('redact.confirmBody')}</p>
        </Dialog>
      )}
    </section>
  );
}
