/**
 * The Digital ID sheet. Without a stored ID it opens on creating one; otherwise on choosing one, with
 * the password, reason and location of the signature. "Place Signature" opens the ID with the
 * password (nothing is placed with a wrong one) and hands over to the placement layer.
 */
import { useEffect, useId, useRef, useState } from 'react';
import { loadSigning } from '../../../engine/sign/load';
import { intlLocale, useLanguage, useT } from '../../../shell/i18n';
import { PasswordPair } from '../PasswordPair';
import { pendingSecurity } from '../pending';
import { downloadBytes } from '../../../shell/session/open';
import { useActiveTab } from '../../../shell/state/selectors';
import { useAppStore } from '../../../shell/state/store';
import type { SheetProps } from '../../../shell/workspace/extensions';
import { ToolSheet } from '../../../shell/workspace/ui/Dialog';
import { canCreate, createAndStoreId, deleteId, importId, loadIds, selectId, useIdStore, type IdRecord } from './ids';
import { setPlacement } from './placement';
import { failureText, signAndSave } from './signFlow';

const toast = (text: string) => useAppStore.getState().showToast(text);

export function DigitalIdSheet({ onClose }: SheetProps) {
  const t = useT();
  const tab = useActiveTab();
  const ids = useIdStore((s) => s.ids);
  const selected = useIdStore((s) => s.selected);
  const [view, setView] = useState<'create' | 'choose' | null>(null);
  const [password, setPassword] = useState('');
  const [reason, setReason] = useState('');
  const [location, setLocation] = useState('');
  const [invisible, setInvisible] = useState(false);
  const [error, setError] = useState('');
  const [importing, setImporting] = useState<{ name: string; bytes: Uint8Array } | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const newButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    void loadIds();
  }, []);
  // The first view once the IDs are known: create without any, choose (first one selected) otherwise.
  useEffect(() => {
    if (ids === null || view !== null) return;
    setView(ids.length === 0 ? 'create' : 'choose');
    if (ids.length > 0 && !ids.some((r) => r.key === selected)) selectId(ids[0].key);
  }, [ids, view, selected]);

  const chooseFile = () => fileInput.current?.click();
  const onFile = async (file: File | undefined) => {
    if (!file) return;
    setImporting({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
  };
  const doImport = async (filePassword: string) => {
    if (!importing) return;
    try {
      await importId(importing.bytes, filePassword);
      setImporting(null);
      setPassword(filePassword);
      setError('');
      setView('choose');
      toast(t('sign.imported'));
    } catch (err) {
      toast(failureText(err));
    }
  };

  const fileId = tab?.fileId ?? null;
  const record = ids?.find((r) => r.key === selected) ?? null;
  const place = async () => {
    if (!record || !password || !tab || !fileId) return;
    if (pendingSecurity.get(fileId)) {
      setError(t('sign.securityPending'));
      return;
    }
    let expired: boolean;
    try {
      const { openDigitalId, idValidAt } = await loadSigning();
      expired = !idValidAt(openDigitalId(record.p12, password).info, new Date());
    } catch (err) {
      setError(failureText(err));
      return;
    }
    if (expired) {
      setError(t('sign.err.expired'));
      return;
    }
    setError('');
    onClose();
    if (invisible) {
      void signAndSave({ fileId, tabId: tab.id, idKey: record.key, password, reason: reason.trim(), location: location.trim() });
      return;
    }
    setPlacement({ tabId: tab.id, kind: 'digital', idKey: record.key, password, reason: reason.trim(), location: location.trim() });
    toast(t('sign.placeHint'));
  };

  const hasIds = (ids?.length ?? 0) > 0;
  return (
    <ToolSheet
      title={t('sign.title')}
      onCancel={onClose}
      className="sg-dialog"
      testId="sign-sheet"
      cancel={t('action.cancel')}
      actions={
        view === 'choose'
          ? [{ label: invisible ? t('sign.signNow') : t('sign.continue'), testId: 'sign-place', disabled: !record || !password || !fileId, onClick: () => void place() }]
          : null
      }
    >
      <p>{t('sign.digitalHint')}</p>
      <input
        ref={fileInput}
        type="file"
        hidden
        accept=".p12,.pfx,application/x-pkcs12"
        data-testid="sign-import-file"
        onChange={(e) => {
          void onFile(e.target.files?.[0]);
          e.target.value = '';
        }}
      />
      {importing && <ImportRow key={importing.name} name={importing.name} onOpen={doImport} onCancel={() => setImporting(null)} />}
      {view === 'create' && (
        <CreateView
          canCancel={hasIds}
          onCancel={() => setView('choose')}
          onImport={chooseFile}
          onCreated={(r, pw) => {
            setPassword(pw);
            setError('');
            setView('choose');
            selectId(r.key);
            toast(t('sign.created'));
          }}
        />
      )}
      {view === 'choose' && (
        <form
          className="sg-form"
          onSubmit={(e) => {
            e.preventDefault();
            void place();
          }}
        >
          <IdList ids={ids ?? []} selected={selected} afterDelete={() => newButton.current?.focus()} />
          <div className="sg-row">
            <button ref={newButton} type="button" className="ws-btn" data-testid="sign-new" onClick={() => setView('create')}>
              {t('sign.newId')}
            </button>
            <button type="button" className="ws-btn" data-testid="sign-import" onClick={chooseFile}>
              {t('sign.import')}
            </button>
          </div>
          <input
            type="password"
            className="ws-input"
            data-testid="sign-password"
            autoComplete="off"
            aria-label={t('sign.idPassword')}
            placeholder={t('sign.idPassword')}
            aria-invalid={error !== ''}
            value={password}
            onChange={(e) => {
              setPassword(e.target.value);
              setError('');
            }}
          />
          {error && (
            <p className="pt-error sg-error" role="alert" data-testid="sign-error">
              {error}
            </p>
          )}
          <input className="ws-input" data-testid="sign-reason" dir="auto" aria-label={t('sign.reason')} placeholder={t('sign.reason')} value={reason} onChange={(e) => setReason(e.target.value)} />
          <input className="ws-input" data-testid="sign-location" dir="auto" aria-label={t('sign.location')} placeholder={t('sign.location')} value={location} onChange={(e) => setLocation(e.target.value)} />
          <label className="ws-check">
            <input type="checkbox" data-testid="sign-invisible" checked={invisible} onChange={(e) => setInvisible(e.target.checked)} />
            {t('sign.invisible')}
          </label>
          <p className="pt-note">{t('sign.finalNote')}</p>
          <button type="submit" hidden />
        </form>
      )}
    </ToolSheet>
  );
}

function IdList({ ids, selected, afterDelete }: { ids: readonly IdRecord[]; selected: string | null; afterDelete: () => void }) {
  const t = useT();
  const lang = useLanguage();
  const group = useId();
  const date = (d: Date) => new Intl.DateTimeFormat(intlLocale(lang), { dateStyle: 'medium' }).format(new Date(d));
  return (
    <div className="sg-ids" role="radiogroup" aria-label={t('sign.ids')} data-testid="sign-ids">
      {ids.map((r) => {
        const expired = new Date(r.info.validTo).getTime() < Date.now();
        const caption = [
          r.info.email,
          r.info.issuer ? `${t('sign.issuer')}: ${r.info.issuer}` : '',
          t(expired ? 'sign.expired' : 'sign.expires', { date: date(r.info.validTo) }),
        ].filter(Boolean);
        return (
          <div key={r.key} className="sg-id" data-testid="sign-id" data-key={r.key}>
            <label className="sg-id-choice">
              <input type="radio" name={group} checked={selected === r.key} onChange={() => selectId(r.key)} />
              <span className="sg-id-text">
                <span className="sg-id-name" dir="auto">
                  {r.info.name}
                </span>
                <span className={expired ? 'sg-id-caption is-expired' : 'sg-id-caption'} dir="auto">
                  {caption.join(' · ')}
                </span>
              </span>
            </label>
            <button type="button" className="pv-small-btn" data-testid="sign-export" onClick={() => downloadBytes(r.p12, `${r.info.name || 'Digital ID'}.p12`, 'application/x-pkcs12')}>
              {t('sign.exportId')}
            </button>
            <button type="button" className="pv-small-btn" data-testid="sign-delete" onClick={() => {
                void deleteId(r.key);
                // The pressed button goes with its row: the focus stays in the sheet, so keys still reach it.
                afterDelete();
              }}
            >
              {t('sign.delete')}
            </button>
          </div>
        );
      })}
    </div>
  );
}

function CreateView({ canCancel, onCancel, onImport, onCreated }: { canCancel: boolean; onCancel: () => void; onImport: () => void; onCreated: (r: IdRecord, password: string) => void }) {
  const t = useT();
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const [org, setOrg] = useState('');
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [busy, setBusy] = useState(false);
  const mismatch = confirm !== '' && confirm !== password;
  const enabled = canCreate(name, password, confirm) && !busy;
  const create = async () => {
    if (!enabled) return;
    setBusy(true);
    try {
      const record = await createAndStoreId(name, email, org, password);
      onCreated(record, password);
    } catch (err) {
      toast(failureText(err));
      setBusy(false);
    }
  };
  return (
    <form
      className="sg-form"
      data-testid="sign-create"
      onSubmit={(e) => {
        e.preventDefault();
        void create();
      }}
    >
      <input className="ws-input" data-testid="sign-name" dir="auto" autoFocus aria-label={t('sign.name')} placeholder={t('sign.name')} value={name} onChange={(e) => setName(e.target.value)} />
      <input className="ws-input" type="email" data-testid="sign-email" aria-label={t('sign.email')} placeholder={t('sign.email')} value={email} onChange={(e) => setEmail(e.target.value)} />
      <input className="ws-input" data-testid="sign-org" dir="auto" aria-label={t('sign.org')} placeholder={t('sign.org')} value={org} onChange={(e) => setOrg(e.target.value)} />
      <PasswordPair
        value={password}
        confirm={confirm}
        onValue={setPassword}
        onConfirm={setConfirm}
        placeholder={t('sign.idPassword')}
        confirmPlaceholder={t('sign.confirm')}
        testId="sign-new-password"
        confirmTestId="sign-new-confirm"
      />
      <p className="ws-field-hint">{mismatch ? t('sign.mismatch') : t('sign.passwordRule')}</p>
      <p className="pt-note">{t('sign.selfSignedNote')}</p>
      <div className="sg-row">
        <button type="button" className="ws-btn" data-testid="sign-import" onClick={onImport}>
          {t('sign.import')}
        </button>
        <span className="sg-spacer" />
        {canCancel && (
          <button type="button" className="ws-btn" onClick={onCancel}>
            {t('action.cancel')}
          </button>
        )}
        <button type="submit" className="ws-btn ws-btn-primary" data-testid="sign-create-id" disabled={!enabled} aria-busy={busy}>
          {busy && <span className="pv-spinner sg-btn-spinner" aria-hidden="true" />}
          {t('sign.createId')}
        </button>
      </div>
    </form>
  );
}

function ImportRow({ name, onOpen, onCancel }: { name: string; onOpen: (password: string) => Promise<void>; onCancel: () => void }) {
  const t = useT();
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const open = async () => {
    if (!password || busy) return;
    setBusy(true);
    await onOpen(password);
    setBusy(false);
  };
  return (
    <div className="sg-import" data-testid="sign-import-row">
      <span className="sg-import-name" dir="auto">
        {name}
      </span>
      <input
        type="password"
        className="ws-input"
        data-testid="sign-import-password"
        autoFocus
        autoComplete="off"
        aria-label={t('sign.importPassword')}
        placeholder={t('sign.importPassword')}
        value={password}
        onChange={(e) => setPassword(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            void open();
          } else if (e.key === 'Escape') {
            e.stopPropagation();
            onCancel();
          }
        }}
      />
      <button type="button" className="ws-btn ws-btn-primary" data-testid="sign-import-open" disabled={!password || busy} onClick={() => void open()}>
        {t('sign.open')}
      </button>
    </div>
  );
}
