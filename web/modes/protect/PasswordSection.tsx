/** "Password Protection" in the Protect inspector: the file's state and what can be done about it. */
import { useState } from 'react';
import { removeEncryption } from '../../engine/core';
import { useT } from '../../shell/i18n';
import { commitBytes } from '../../shell/session';
import { setSecurity } from './pending';
import { useAppStore } from '../../shell/state/store';
import type { TabProps } from '../../shell/workspace/extensions';
import { useSecurityState } from './security';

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
      {state === 'protected' && (
        <>
          <p className="pt-state" data-testid="security-state">
            {t('security.protected')}
          </p>
          <p className="ws-field-hint">{t('security.protectedHint')}</p>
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
          <p className="pt-state" data-testid="security-state">
            {t('security.pending')}
          </p>
          <p className="ws-field-hint">{t('security.pendingHint')}</p>
          <button type="button" className="ws-btn" data-testid="security-change" onClick={openSheet}>
            {t('security.change')}
          </button>
          <button type="button" className="ws-btn" data-testid="security-cancel-pending" onClick={() => setSecurity(fileId, null)}>
            {t('security.cancelPending')}
          </button>
        </>
      )}
      {state === 'none' && (
        <>
          <p className="pt-state" data-testid="security-state">
            {t('security.none')}
          </p>
          <p className="ws-field-hint">{t('security.noneHint')}</p>
          <button type="button" className="ws-btn" data-testid="security-set" onClick={openSheet}>
            {t('security.set')}
          </button>
        </>
      )}
    </section>
  );
}
