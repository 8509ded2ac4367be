/** Settings, the group name dialog and the unsaved-changes confirmation. */
import { useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { setLanguage, useLanguage, useT } from '../../i18n';
import { useAppStore } from '../../state/store';
import type { AccentName, ThemePref } from '../../state/types';
import { cancelClose, closeWithoutSaving, saveAndClose } from '../../session/commands';
import { updateGroup } from '../actions';
import { THEMES } from '../catalog';
import { Dialog, ToolSheet } from './Dialog';
import { Segmented } from './Segmented';
import { AccentSwatches } from './Swatches';

export function SettingsDialog() {
  const t = useT();
  const lang = useLanguage();
  const open = useAppStore((s) => s.prefsOpen);
  if (!open) return null;
  return <SettingsForm lang={lang} t={t} />;
}

function SettingsForm({ lang, t }: { lang: 'en' | 'ar'; t: (key: string) => string }) {
  const s = useAppStore(
    useShallow((st) => ({
      theme: st.theme,
      accent: st.accent,
      showModeLabels: st.showModeLabels,
      reduceTransparency: st.reduceTransparency,
      commentAuthor: st.commentAuthor,
      setPref: st.setPref,
      setUi: st.setUi,
    })),
  );
  const close = () => s.setUi({ prefsOpen: false });
  return (
    <Dialog
      title={t('prefs.title')}
      onCancel={close}
      testId="settings"
      footer={
        <button type="button" className="ws-btn ws-btn-primary" onClick={close}>
          {t('action.done')}
        </button>
      }
    >
      <section className="ws-prefs-section">
        <h3>{t('prefs.appearance')}</h3>
        <div className="ws-field">
          <span className="ws-field-label">{t('prefs.theme')}</span>
          <Segmented<ThemePref>
            value={s.theme}
            label={t('prefs.theme')}
            testId="pref-theme"
            options={THEMES.map((v) => ({ value: v, label: t(`prefs.${v}`) }))}
            onChange={(v) => s.setPref('theme', v)}
          />
        </div>
        <div className="ws-field">
          <span className="ws-field-label">{t('prefs.accent')}</span>
          <AccentSwatches value={s.accent} label={t('prefs.accent')} testId="pref-accent" onChange={(v) => s.setPref('accent', v)} />
        </div>
        <label className="ws-check">
          <input type="checkbox" checked={s.showModeLabels} onChange={(e) => s.setPref('showModeLabels', e.target.checked)} />
          {t('prefs.showToolLabels')}
        </label>
        <label className="ws-check">
          <input
            type="checkbox"
            checked={s.reduceTransparency}
            onChange={(e) => s.setPref('reduceTransparency', e.target.checked)}
          />
          {t('prefs.reduceTransparency')}
        </label>
      </section>
      <section className="ws-prefs-section">
        <h3>{t('prefs.general')}</h3>
        <div className="ws-field">
          <span className="ws-field-label">{t('prefs.language')}</span>
          <Segmented
            value={lang}
            label={t('prefs.language')}
            testId="pref-language"
            options={[
              { value: 'en', label: 'English' },
              { value: 'ar', label: 'العربية' },
            ]}
            onChange={(v) => setLanguage(v)}
          />
          <span className="ws-field-hint">{t('prefs.languageHint')}</span>
        </div>
        <label className="ws-field">
          <span className="ws-field-label">{t('prefs.commentAuthor')}</span>
          <input
            type="text"
            className="ws-input"
            data-testid="pref-author"
            placeholder="pagora"
            value={s.commentAuthor}
            onChange={(e) => s.setPref('commentAuthor', e.target.value)}
          />
          <span className="ws-field-hint">{t('prefs.commentAuthorHint')}</span>
        </label>
      </section>
    </Dialog>
  );
}

export function GroupNameDialog() {
  const groupId = useAppStore((s) => s.renameGroupId);
  const group = useAppStore((s) => s.groups.find((g) => g.id === s.renameGroupId) ?? null);
  const setUi = useAppStore((s) => s.setUi);
  if (!groupId || !group) return null;
  return <GroupNameForm key={groupId} id={groupId} name={group.name} color={group.color} onClose={() => setUi({ renameGroupId: null })} />;
}

function GroupNameForm({ id, name, color, onClose }: { id: string; name: string; color: AccentName; onClose: () => void }) {
  const t = useT();
  const [text, setText] = useState(name);
  const [swatch, setSwatch] = useState(color);
  const trimmed = text.trim();
  const done = () => {
    if (!trimmed) return;
    updateGroup(id, { name: trimmed, color: swatch });
    onClose();
  };
  return (
    <ToolSheet
      title={t('group.nameTitle')}
      onCancel={onClose}
      testId="group-name"
      cancel={t('action.cancel')}
      actions={[{ label: t('action.done'), disabled: !trimmed, onClick: done }]}
    >
      <input
        autoFocus
        className="ws-input"
        required
        aria-label={t('group.namePlaceholder')}
        placeholder={t('group.namePlaceholder')}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => e.key === 'Enter' && done()}
      />
      <div className="ws-field">
        <span className="ws-field-label">{t('group.color')}</span>
        <AccentSwatches value={swatch} label={t('group.color')} onChange={setSwatch} />
      </div>
    </ToolSheet>
  );
}

export function CloseConfirmDialog() {
  const t = useT();
  const tabId = useAppStore((s) => s.closeConfirmTabId);
  const tab = useAppStore((s) => s.tabs.find((x) => x.id === s.closeConfirmTabId) ?? null);
  const [saving, setSaving] = useState(false);
  if (!tabId || !tab) return null;
  return (
    <Dialog
      title={t('save.confirmTitle', { name: tab.title })}
      onCancel={cancelClose}
      testId="close-confirm"
      footer={
        <>
          <button type="button" className="ws-btn ws-btn-danger-text" onClick={() => closeWithoutSaving(tabId)}>
            {t('save.dontSave')}
          </button>
          <span className="ws-spacer" />
          <button type="button" className="ws-btn" onClick={cancelClose}>
            {t('action.cancel')}
          </button>
          <button
            type="button"
            className="ws-btn ws-btn-primary"
            autoFocus
            disabled={saving}
            onClick={() => {
              setSaving(true);
              saveAndClose(tabId).finally(() => setSaving(false));
            }}
          >
            {t('action.save')}
          </button>
        </>
      }
    >
      <p>{t('save.confirmBody')}</p>
    </Dialog>
  );
}

export function Toasts() {
  const toast = useAppStore((s) => s.toast);
  return (
    <div className="ws-toast-region" role="status" aria-live="polite">
      {toast && (
        <div className="ws-toast" key={toast.id} data-testid="toast">
          {toast.text}
        </div>
      )}
    </div>
  );
}
