/**
 * The password sheet: an open password, a permissions password with the eight permissions, the
 * rules that must hold before "Apply", and the AES-256 note. Applying only makes the protection
 * pending; it is written with every save and export.
 */
import { useId, useState, type ReactNode } from 'react';
import { useT } from '../../shell/i18n';
import { PasswordPair } from './PasswordPair';
import { pendingSecurity, setSecurity } from './pending';
import { useActiveTab } from '../../shell/state/selectors';
import { useAppStore } from '../../shell/state/store';
import type { SheetProps } from '../../shell/workspace/extensions';
import { ToolSheet } from '../../shell/workspace/ui/Dialog';
import { formError, initialForm, PERMISSIONS, settingsOf, useSecurityState, type PasswordForm } from './security';

function Switch({ checked, onChange, label, hint, testId }: { checked: boolean; onChange: (on: boolean) => void; label: string; hint: string; testId: string }) {
  const hintId = useId();
  return (
    <label className="pt-switch-row pt-switch">
      <span>
        <span className="ws-field-label">{label}</span>
        <span className="ws-field-hint pt-block" id={hintId}>
          {hint}
        </span>
      </span>
      <input type="checkbox" role="switch" data-testid={testId} aria-describedby={hintId} checked={checked} onChange={(e) => onChange(e.target.checked)} />
    </label>
  );
}

export function PasswordSheet({ onClose }: SheetProps) {
  const tab = useActiveTab();
  const fileId = tab?.fileId ?? null;
  // Opened again for another file, the sheet starts from that file's pending settings.
  return <PasswordDialog key={fileId ?? ''} fileId={fileId} onClose={onClose} />;
}

function PasswordDialog({ fileId, onClose }: { fileId: string | null; onClose: () => void }) {
  const t = useT();
  const state = useSecurityState(fileId);
  const [form, setForm] = useState<PasswordForm>(() => initialForm(fileId ? pendingSecurity.get(fileId) : null));
  const change = (patch: Partial<PasswordForm>) => setForm((f) => ({ ...f, ...patch }));
  const error = formError(form);
  // An encrypted document is protected already: its protection is removed first (inspector).
  const locked = state === 'protected' || fileId === null;

  const apply = () => {
    if (error || locked || !fileId) return;
    setSecurity(fileId, settingsOf(form));
    useAppStore.getState().showToast(t('security.willApply'));
    onClose();
  };

  let body: ReactNode;
  if (state === 'protected') {
    body = <p data-testid="password-protected">{t('security.protectedHint')}</p>;
  } else {
    body = (
      <>
        <section className="pt-group">
          <Switch checked={form.openOn} onChange={(on) => change({ openOn: on })} label={t('security.openPassword')} hint={t('security.openHint')} testId="password-open-on" />
          {form.openOn && (
            <PasswordPair
              value={form.open}
              confirm={form.openConfirm}
              onValue={(open) => change({ open })}
              onConfirm={(openConfirm) => change({ openConfirm })}
              placeholder={t('doc.password')}
              confirmPlaceholder={t('security.confirm')}
              testId="password-open"
            />
          )}
        </section>
        <section className="pt-group">
          <Switch checked={form.permOn} onChange={(on) => change({ permOn: on })} label={t('security.permissionsPassword')} hint={t('security.permHint')} testId="password-perm-on" />
          {form.permOn && (
            <>
              <PasswordPair
                value={form.perm}
                confirm={form.permConfirm}
                onValue={(perm) => change({ perm })}
                onConfirm={(permConfirm) => change({ permConfirm })}
                placeholder={t('doc.password')}
                confirmPlaceholder={t('security.confirm')}
                testId="password-perm"
              />
              <div className="pt-switches pt-permissions" role="group" aria-label={t('security.permissionsPassword')}>
                {PERMISSIONS.map(({ key }) => (
                  <label key={key} className="pt-switch-row">
                    <span>{t(`perm.${key}`)}</span>
                    <input
                      type="checkbox"
                      role="switch"
                      data-testid="password-permission"
                      data-permission={key}
                      checked={form.allowed[key]}
                      onChange={(e) => change({ allowed: { ...form.allowed, [key]: e.target.checked } })}
                    />
                  </label>
                ))}
              </div>
            </>
          )}
        </section>
        {error && (
          <p className="pt-error" role="alert" data-testid="password-error">
            {t(error)}
          </p>
        )}
        <p className="pt-note">{t('security.aes')}</p>
      </>
    );
  }

  return (
    <ToolSheet
      title={t('security.set')}
      onCancel={onClose}
      className="pt-dialog"
      testId="password-sheet"
      cancel={t('action.cancel')}
      actions={[{ label: t('security.apply'), testId: 'password-apply', disabled: error !== null || locked, onClick: apply }]}
    >
      <p>{t('security.sheetHint')}</p>
      <form
        className="pt-form"
        onSubmit={(e) => {
          e.preventDefault();
          apply();
        }}
      >
        {body}
        <button type="submit" hidden />
      </form>
    </ToolSheet>
  );
}
