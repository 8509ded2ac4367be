/**
 * The Signatures pane: every digital signature of the document with its verdict, who signed, when
 * and why, what was added after it, and the signer's certificate. It checks the session's base bytes
 * (the document as saved, without unsaved comments). Without digital signatures it lists the
 * document's unsigned signature fields.
 */
import { useEffect, useState } from 'react';
import type { VerificationResult } from '../../../engine/sign';
import { loadSigning } from '../../../engine/sign/load';
import { documentPassword } from '../../../engine/view/registry';
import { useDocument } from '../../../shell/documents/useDocument';
import type { FormFieldInfo } from '../../../engine/view/DocumentView';
import { intlLocale, useLanguage, useT } from '../../../shell/i18n';
import { ensureSession, useSession } from '../../../shell/session';
import type { TabProps } from '../../../shell/workspace/extensions';
import { Icon } from '../../../shell/workspace/ui/icons';
import { requestNavigation } from '../../../viewer/navigation';
import { failureText } from './signFlow';
import { verdictOf, type Verdict } from './verdict';

const HEADLINES: Record<Verdict, string> = { unsupported: 'sig.unsupported', valid: 'sig.valid', modified: 'sig.modified', invalid: 'sig.invalid' };

type Checked = { bytes: Uint8Array; results: VerificationResult[] | null; failure: string | null };

export function SignaturesPane({ tab }: TabProps) {
  const t = useT();
  const fileId = tab.fileId;
  const session = useSession(fileId);
  const base = session?.base;
  const [checked, setChecked] = useState<Checked | null>(null);

  useEffect(() => {
    if (fileId && !session) void ensureSession(fileId).catch(() => undefined);
  }, [fileId, session]);
  useEffect(() => {
    if (!base || !fileId) return;
    let current = true;
    loadSigning()
      .then(({ verifySignatures }) => verifySignatures(base, documentPassword(fileId)))
      .then(
        (results) => current && setChecked({ bytes: base, results, failure: null }),
        (error) => current && setChecked({ bytes: base, results: null, failure: failureText(error) }),
      );
    return () => {
      current = false;
    };
  }, [base, fileId]);

  if (!checked || checked.bytes !== base) {
    return (
      <div className="sg-pane-status" role="status" data-testid="signatures-checking">
        <span className="pv-spinner" aria-hidden="true" />
        {t('sig.checking')}
      </div>
    );
  }
  if (checked.failure !== null) {
    return (
      <div className="pv-pane-empty" data-testid="signatures-failed">
        <p className="pv-pane-empty-title">{t('sig.err.read')}</p>
        <p className="pv-pane-empty-hint">{checked.failure}</p>
      </div>
    );
  }
  if (checked.results!.length === 0) return <UnsignedFields tabId={tab.id} fileId={fileId} />;
  return (
    <ul className="sg-results" data-testid="signatures">
      {checked.results!.map((r) => (
        <SignatureItem key={r.index} result={r} />
      ))}
    </ul>
  );
}

function SignatureItem({ result: r }: { result: VerificationResult }) {
  const t = useT();
  const lang = useLanguage();
  const verdict = verdictOf(r);
  const when = (d: Date, time = true) => new Intl.DateTimeFormat(intlLocale(lang), time ? { dateStyle: 'medium', timeStyle: 'short' } : { dateStyle: 'medium' }).format(d);
  const meta = [r.signingTime ? when(r.signingTime) : '', r.reason].filter(Boolean).join(' · ');
  const valid = verdict === 'valid' || verdict === 'modified';
  const list = new Intl.ListFormat(intlLocale(lang), { type: 'conjunction' });
  const c = r.certificate;
  return (
    <li className={`sg-result is-${verdict}`} data-testid="signature" data-verdict={verdict}>
      <p className="sg-headline" data-testid="signature-headline">
        <span className="sg-badge" aria-hidden="true">
          {verdict === 'valid' ? <Icon name="check" /> : verdict === 'unsupported' ? '?' : '!'}
        </span>
        {t(HEADLINES[verdict])}
      </p>
      {r.error && <p className="sg-caption" data-testid="signature-error">{failureText(new Error(r.error))}</p>}
      <p className="sg-signer" dir="auto" data-testid="signature-signer">
        {t('sig.signedBy', { name: r.signer || '—' })}
      </p>
      {meta && (
        <p className="sg-caption" dir="auto">
          {meta}
        </p>
      )}
      {verdict === 'modified' && r.laterChanges.length > 0 && (
        <p className="sg-caption" data-testid="signature-later">
          {t('sig.later', { changes: list.format(r.laterChanges.map((k) => t(`sig.change.${k}`))) })}
        </p>
      )}
      {valid && r.certificateValidAtSigning === false && <p className="sg-caption sg-warn">{t('sig.certNotValid')}</p>}
      {/* No chain reaches a trusted authority here: every signer's identity stays unverified. */}
      {valid && (
        <p className="sg-caption" data-testid="signature-identity">
          {t('sig.unknownSigner')}
        </p>
      )}
      {c && (
        <details className="sg-details">
          <summary>{t('sig.details')}</summary>
          <dl>
            <dt>{t('sig.detail.subject')}</dt>
            <dd dir="auto">{c.name || '—'}</dd>
            {c.email && (
              <>
                <dt>{t('sig.detail.email')}</dt>
                <dd dir="ltr">{c.email}</dd>
              </>
            )}
            {c.organization && (
              <>
                <dt>{t('sig.detail.organization')}</dt>
                <dd dir="auto">{c.organization}</dd>
              </>
            )}
            <dt>{t('sig.detail.issuer')}</dt>
            <dd dir="auto">{c.issuer || '—'}</dd>
            <dt>{t('sig.detail.serial')}</dt>
            <dd dir="ltr" className="sg-mono">{c.serial}</dd>
            <dt>{t('sig.detail.validity')}</dt>
            <dd>{t('sig.detail.range', { from: when(c.validFrom, false), to: when(c.validTo, false) })}</dd>
            <dt>{t('sig.detail.type')}</dt>
            <dd dir="ltr">{r.subFilter || '—'}</dd>
          </dl>
        </details>
      )}
    </li>
  );
}

function UnsignedFields({ tabId, fileId }: { tabId: string; fileId: string | null }) {
  const t = useT();
  const entry = useDocument(fileId);
  const [fields, setFields] = useState<FormFieldInfo[] | null>(null);
  const doc = entry.state === 'ready' ? entry.doc : null;
  useEffect(() => {
    if (!doc) return;
    let current = true;
    doc.fields().then(
      (list) => current && setFields(list.filter((f) => f.kind === 'signature')),
      () => current && setFields([]),
    );
    return () => {
      current = false;
    };
  }, [doc]);
  if (doc && fields === null) return <div className="pv-spinner pv-pane-spinner" role="status" />;
  if (!fields || fields.length === 0) {
    return (
      <div className="pv-pane-empty" data-testid="signatures-empty">
        <p className="pv-pane-empty-title">{t('pane.signaturesEmpty')}</p>
        <p className="pv-pane-empty-hint">{t('pane.signaturesHint')}</p>
      </div>
    );
  }
  return (
    <ul className="pv-list" data-testid="signature-fields">
      {fields.map((f) => (
        <li key={f.id} className="pv-list-row">
          <button type="button" className="sg-field" onClick={() => requestNavigation(tabId, { page: f.page })}>
            <span className="pv-list-name" dir="auto">
              {f.name}
            </span>
            <span className="pv-list-hint">
              {t('sig.unsigned')} · {t('sig.page', { page: String(f.page) })}
            </span>
          </button>
        </li>
      ))}
    </ul>
  );
}
