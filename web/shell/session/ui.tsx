/**
 * Interface pieces of the document session: the password form and loading-failure panels of the
 * document area, and the title-bar Undo / Redo / Save buttons.
 */
import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { useT } from '../i18n';
import { useHistory } from './session';
import { redo, save, undo } from './commands';
import './session.css';

export interface PasswordFormProps {
  /** The tab title, shown in the prompt. */
  name: string;
  /** A wrong password was entered. */
  incorrect: boolean;
  onUnlock(password: string): void;
}

/** Asks for the password of a protected document. */
export function PasswordForm({ name, incorrect, onUnlock }: PasswordFormProps) {
  const t = useT();
  const [password, setPassword] = useState('');
  const field = useRef<HTMLInputElement>(null);
  const errorId = useId();
  useEffect(() => {
    field.current?.focus();
    if (incorrect) field.current?.select();
  }, [incorrect]);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (password) onUnlock(password);
  };
  return (
    <div className="pg-docstate" data-testid="doc-password" role="region" aria-label={t('doc.protected')}>
      <svg width="40" height="40" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.6">
        <rect x="5" y="10.5" width="14" height="10" rx="2" />
        <path d="M8 10.5V7.5a4 4 0 0 1 8 0v3" />
      </svg>
      <h2>{t('doc.protected')}</h2>
      <p>{t('doc.passwordHint', { name })}</p>
      <form onSubmit={submit}>
        <input
          ref={field}
          type="password"
          autoComplete="off"
          placeholder={t('doc.password')}
          aria-label={t('doc.password')}
          aria-invalid={incorrect}
          aria-describedby={incorrect ? errorId : undefined}
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        {incorrect && (
          <span id={errorId} className="pg-docstate-error" role="alert">
            {t('doc.wrongPassword')}
          </span>
        )}
        <button type="submit" className="primary" disabled={password === ''}>
          {t('doc.unlock')}
        </button>
      </form>
    </div>
  );
}

export interface LoadFailureProps {
  reason: 'missing' | 'invalid' | 'unknown';
  /** Offered for failures other than a missing or damaged file. */
  onRetry?(): void;
}

/** Why a document cannot be shown. */
export function LoadFailure({ reason, onRetry }: LoadFailureProps) {
  const t = useT();
  const missing = reason === 'missing';
  return (
    <div className="pg-docstate" data-testid="doc-error" data-reason={reason} role="alert">
      <svg width="40" height="40" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.6">
        <path d="M6 3h8l4 4v14H6z" />
        <path d="M14 3v4h4M9.5 12.5l5 5M14.5 12.5l-5 5" />
      </svg>
      <h2>{t(missing ? 'doc.missing' : 'doc.invalid')}</h2>
      <p>{t(missing ? 'doc.missingHint' : 'doc.invalidHint')}</p>
      {reason === 'unknown' && onRetry && (
        <button type="button" onClick={onRetry}>
          {t('doc.retry')}
        </button>
      )}
    </div>
  );
}

/** Undo, Redo and Save for the active document, with a dot on Save while there are unsaved changes. */
export function HistoryButtons({ fileId }: { fileId: string | null }) {
  const t = useT();
  const { canUndo, canRedo, dirty } = useHistory(fileId);
  return (
    <div className="pg-history" data-testid="history-buttons">
      <button type="button" title={t('action.undo')} aria-label={t('action.undo')} disabled={!canUndo} onClick={undo} data-testid="undo">
        <svg className="pg-flip" width="17" height="17" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round">
          <path d="M9 14 4 9l5-5" />
          <path d="M4 9h10.5a5.5 5.5 0 0 1 0 11H11" />
        </svg>
      </button>
      <button type="button" title={t('action.redo')} aria-label={t('action.redo')} disabled={!canRedo} onClick={redo} data-testid="redo">
        <svg className="pg-flip" width="17" height="17" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round">
          <path d="m15 14 5-5-5-5" />
          <path d="M20 9H9.5a5.5 5.5 0 0 0 0 11H13" />
        </svg>
      </button>
      <button
        type="button"
        title={dirty ? `${t('action.save')} — ${t('save.unsaved')}` : t('action.save')}
        aria-label={dirty ? `${t('action.save')} — ${t('save.unsaved')}` : t('action.save')}
        disabled={!dirty}
        onClick={save}
        data-testid="save"
        data-dirty={dirty ? 'true' : 'false'}
      >
        <svg width="17" height="17" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinejoin="round">
          <path d="M5 4h11l3 3v13H5z" />
          <path d="M8 4v5h7V4M8 20v-6h8v6" />
        </svg>
        {dirty && <span className="pg-dirty-dot" aria-hidden="true" />}
      </button>
    </div>
  );
}

