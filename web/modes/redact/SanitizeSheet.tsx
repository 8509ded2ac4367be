/** "Sanitize": one switch per category of hidden information, all on at first. */
import { useState } from 'react';
import { SANITIZE_CATEGORIES, type SanitizeCategory } from '../../engine/core';
import { useT } from '../../shell/i18n';
import { useActiveTab } from '../../shell/state/selectors';
import type { SheetProps } from '../../shell/workspace/extensions';
import { ToolSheet } from '../../shell/workspace/ui/Dialog';
import { sanitizeFile } from './apply';

export function SanitizeSheet({ onClose }: SheetProps) {
  const t = useT();
  const tab = useActiveTab();
  const [on, setOn] = useState<Record<SanitizeCategory, boolean>>(
    () => Object.fromEntries(SANITIZE_CATEGORIES.map((c) => [c, true])) as Record<SanitizeCategory, boolean>,
  );
  const [busy, setBusy] = useState(false);
  const anyOn = SANITIZE_CATEGORIES.some((c) => on[c]);

  const run = async () => {
    if (!tab?.fileId || !anyOn || busy) return;
    setBusy(true);
    const removed = await sanitizeFile(tab.fileId, on);
    setBusy(false);
    if (removed !== null) onClose();
  };

  return (
    <ToolSheet
      title={t('t.sanitize')}
      onCancel={() => !busy && onClose()}
      className="rd-dialog-460"
      testId="sanitize"
      cancel={t('action.cancel')}
      cancelDisabled={busy}
      actions={[
        { label: t('t.sanitize'), kind: 'danger', testId: 'sanitize-run', busy, disabled: !anyOn || busy || !tab?.fileId, onClick: () => void run() },
      ]}
    >
      <p>{t('sanitize.hint')}</p>
      <div className="rd-switches">
        {SANITIZE_CATEGORIES.map((category) => (
          <label key={category} className="rd-switch">
            <span>{t(`sanitize.${category}`)}</span>
            <input
              type="checkbox"
              role="switch"
              data-testid="sanitize-category"
              data-category={category}
              checked={on[category]}
              disabled={busy}
              onChange={(e) => setOn({ ...on, [category]: e.target.checked })}
            />
          </label>
        ))}
      </div>
      <p className="rd-note">{t('sanitize.layersNote')}</p>
    </ToolSheet>
  );
}
