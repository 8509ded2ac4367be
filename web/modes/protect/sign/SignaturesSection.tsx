/**
 * "Signatures" in the Protect inspector: the Digital Signature and Electronic Signature buttons. A
 * digital signature is not offered while the document is encrypted or has a password waiting to be
 * applied (encrypting a signed file afterwards would break its signature).
 */
import { useT } from '../../../shell/i18n';
import { useAppStore } from '../../../shell/state/store';
import { sheetOf, useExtensions, type TabProps } from '../../../shell/workspace/extensions';
import { useSecurityState } from '../security';

export function SignaturesSection({ tab }: TabProps) {
  const t = useT();
  useExtensions();
  const state = useSecurityState(tab.fileId);
  const open = (sheet: string) => useAppStore.getState().setUi({ toolSheet: sheet });
  const blocked = state === 'protected' || state === 'pending' || state === null;
  return (
    <section className="ws-insp-section pt-section" data-testid="signatures-section">
      <h2>{t('pane.signatures')}</h2>
      <button type="button" className="ws-btn" data-testid="sign-digital" disabled={blocked} onClick={() => open('sign')}>
        {t('sign.digital')}
      </button>
      {state === 'pending' && (
        <p className="ws-field-hint" data-testid="sign-blocked">
          {t('sign.securityPending')}
        </p>
      )}
      {state === 'protected' && (
        <p className="ws-field-hint" data-testid="sign-blocked">
          {t('sign.encryptedNote')}
        </p>
      )}
      <button type="button" className="ws-btn" data-testid="sign-electronic" disabled={!sheetOf('eSign')} onClick={() => open('eSign')}>
        {t('sign.electronic')}
      </button>
      <p className="ws-field-hint">{t('sign.hint')}</p>
    </section>
  );
}
