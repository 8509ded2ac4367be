/** "Password Protection" in the Protect inspector: the file's state and what can be done about it. */
import { useState } from 'react';
import { removeEncryption } from '../../engine/core';
import { useT } from '../../shell/i18n';
import { commitBytes } from '../../shell/session';
import { setSecurity } from './pending';
import { useAppStore } from '../../shell/state/store';
import type { TabProps } from '../../shell/workspace/extensions';
import { useSecurityState, type SecurityStateName } from './security';

/** What each protection state says about the file: the state line and the hint under it. */
const STATE_TEXT: Record<SecurityStateName, { state: string; hint: string }> = {
  protected: { state: 'security.protected', hint: 'security.protectedHint' },
  pending: { state: 'security.pending', hint: 'security.pendingHint' },
  none: { state: 'security.none', hint: 'security.noneHint' },
};

export function PasswordSection({ tab }: TabProps) {
  const t = useT();
  const fileId = tab.fileId!;
  const state = useSecurityState(fileId);
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);

  const remove = async () => {
    if (!password || busy) return;
    setBusy(true);
    const typed = password;
    const ok = await commitBytes(fileId, (base) => removeEncryption(base, typed));
    setBusy(false);
    if (ok) {
      setPassword('');
      useAppStore.getState().showToast(t('security.removed'));
    }
  };

  const openSheet = () => useAppStore.getState().setUi({ toolSheet: 'password' });

  return (
    <section className="ws-insp-section pt-section" data-testid="security-section" data-state={state ?? 'checking'}>
      <h2>{t('security.title')}</h2>
      {state === null && <p className="ws-muted">{t('security.checking')}</p>}
      {state !== null && (
        <>
          <p className="pt-state" data-testid="security-state">
            {t(STATE_TEXT[state].state)}
          </p>
          <p className="ws-field-hint">{t(STATE_TEXT[state].hint)}</p>
        </>
      )}
      {state === 'protected' && (
        <>
          <input
            type="password"
            className="ws-input"
            data-testid="security-remove-password"
            aria-label={t('security.permPlaceholder')}
            placeholder={t('security.permPlaceholder')}
            autoComplete="off"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void remove();
            }}
          />
          <button type="button" className="ws-btn" data-testid="security-remove" disabled={busy || password === ''} onClick={() => void remove()}>
            {t('security.remove')}
          </button>
        </>
      )}
      {state === 'pending' && (
        <>
          <button type="button" className="ws-btn" data-testid="security-change" onClick={openSheet}>
            {t('security.change')}
          </button>
          <button type="button" className="ws-btn" data-testid="security-cancel-pending" onClick={() => setSecurity(fileId, null)}>
            {t('security.cancelPending')}
          </button>
        </>
      )}
      {state === 'none' && (
        <button type="button" className="ws-btn" data-testid="security-set" onClick={openSheet}>
          {t('security.set')}
        </button>
      )}
    </section>
  );
}
