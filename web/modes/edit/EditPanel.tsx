/**
 * Edit mode's inspector: the selected line (size, colour, weight, slant), picture (turn, flip,
 * replace, save) or link (target), the style of new text with the Text tool, and otherwise the
 * tool's hint. Also the New Link sheet opened by a box dragged with the Link tool.
 */
import { useEffect, useState } from 'react';
import { useDocument } from '../../shell/documents/useDocument';
import { useT } from '../../shell/i18n';
import { useSession } from '../../shell/session';
import { useToolStyle } from '../../shell/state/selectors';
import { useAppStore } from '../../shell/state/store';
import type { SheetProps, TabProps } from '../../shell/workspace/extensions';
import { ToolSheet } from '../../shell/workspace/ui/Dialog';
import { Swatches } from '../../shell/workspace/ui/Swatches';
import { addLinkAt, deleteSelection, replaceSelectedImage, retargetLink, saveSelectedImage, styleLine, turnImage, type EditTarget } from './actions';
import { LinkTargetForm, draftTarget, useLinkDraft, type LinkDraft } from './LinkTargetForm';
import { pageContent } from './pageModel';
import { editStateOf, liveSelection, setEditState, useEditState, type EditSelection } from './state';

/** The eight colours of the comment and text tools. */
export const EDIT_COLORS: readonly [string, string][] = [
  ['yellow', '#FFD60A'],
  ['green', '#30D158'],
  ['cyan', '#64D2FF'],
  ['blue', '#0A84FF'],
  ['purple', '#BF5AF2'],
  ['pink', '#FF375F'],
  ['red', '#FF3B30'],
  ['black', '#1C1C1E'],
];

export function ColorSwatches({ value, onChange, disabled }: { value: string; onChange: (color: string) => void; disabled?: boolean }) {
  const t = useT();
  const options = EDIT_COLORS.map(([name, hex]) => ({ value: hex, color: hex, label: t(`edit.color.${name}`) }));
  return <Swatches options={options} value={value} onChange={onChange} disabled={disabled} label={t('edit.colors')} testId="edit-colors" />;
}

function DeleteButton({ target, s, busy }: { target: EditTarget; s: EditSelection; busy: boolean }) {
  const t = useT();
  return (
    <button type="button" className="ws-btn ws-btn-danger-text" disabled={busy} data-testid="edit-delete" onClick={() => void deleteSelection(target, s)}>
      {t('edit.delete')}
    </button>
  );
}

/** The font name as shown: without a subset tag ("ABCDEF+"). */
export const shownFontName = (name: string) => name.replace(/^[A-Z]{6}\+/, '') || '—';

function TextSection({ target, s, busy }: { target: EditTarget; s: EditSelection & { kind: 'text' }; busy: boolean }) {
  const t = useT();
  const { line } = s;
  const [size, setSize] = useState(String(line.fontSize));
  useEffect(() => setSize(String(line.fontSize)), [line]);
  const value = Number(size);
  const sizeValid = Number.isFinite(value) && value >= 4 && value <= 96;
  return (
    <section className="ws-insp-section" data-testid="edit-inspector-text">
      <h2>{t('edit.text.title')}</h2>
      <p className="ed-line-text" dir="auto">
        {line.text}
      </p>
      <dl className="ws-props">
        <dt>{t('edit.text.font')}</dt>
        <dd data-testid="edit-font-name">{shownFontName(line.fontName)}</dd>
      </dl>
      <label className="ws-field">
        <span className="ws-field-label">{t('edit.fontSize')}</span>
        <span className="ed-row">
          <input
            className="ws-input ed-size"
            type="number"
            min={4}
            max={96}
            step={0.5}
            value={size}
            data-testid="edit-font-size"
            onChange={(e) => setSize(e.target.value)}
          />
          {sizeValid && Math.abs(value - line.fontSize) > 0.05 && (
            <button type="button" className="ws-btn" disabled={busy} data-testid="edit-size-apply" onClick={() => void styleLine(target, s, { fontSize: value })}>
              {t('edit.apply')}
            </button>
          )}
        </span>
      </label>
      <div className="ws-field">
        <span className="ws-field-label">{t('edit.color')}</span>
        <ColorSwatches value={line.color} disabled={busy} onChange={(color) => void styleLine(target, s, { color })} />
      </div>
      <div className="ed-row">
        <button type="button" className="ws-btn" aria-pressed={line.bold} disabled={busy} data-testid="edit-bold" onClick={() => void styleLine(target, s, { bold: !line.bold })}>
          <b>{t('edit.text.bold')}</b>
        </button>
        <button type="button" className="ws-btn" aria-pressed={line.italic} disabled={busy} data-testid="edit-italic" onClick={() => void styleLine(target, s, { italic: !line.italic })}>
          <i>{t('edit.text.italic')}</i>
        </button>
      </div>
      <p className="ws-field-hint">{t('edit.text.styleHint')}</p>
      <div className="ed-row">
        <button
          type="button"
          className="ws-btn"
          disabled={busy}
          data-testid="edit-text-edit"
          onClick={() => setEditState(target.tabId, { selection: null, editor: { page: s.page, bytes: s.bytes, line, at: line.origin, text: line.text } })}
        >
          {t('edit.text.edit')}
        </button>
        <DeleteButton target={target} s={s} busy={busy} />
      </div>
    </section>
  );
}

function ImageSection({ target, s, busy }: { target: EditTarget; s: EditSelection & { kind: 'image' }; busy: boolean }) {
  const t = useT();
  const turns = ['rotateCcw', 'rotateCw', 'flipH', 'flipV'] as const;
  return (
    <section className="ws-insp-section" data-testid="edit-inspector-image">
      <h2>{t('edit.image.title')}</h2>
      <p className="ws-muted" data-testid="edit-image-pixels">
        <bdi>{t('edit.image.pixels', { w: s.image.pixelWidth, h: s.image.pixelHeight })}</bdi>
      </p>
      <div className="ed-grid">
        {turns.map((kind) => (
          <button key={kind} type="button" className="ws-btn" disabled={busy} data-testid={`edit-image-${kind}`} onClick={() => void turnImage(target, s, kind)}>
            {t(`edit.image.${kind}`)}
          </button>
        ))}
      </div>
      <div className="ed-column">
        <button type="button" className="ws-btn" disabled={busy} data-testid="edit-image-replace" onClick={() => void replaceSelectedImage(target, s)}>
          {t('edit.image.replace')}
        </button>
        <button type="button" className="ws-btn" disabled={busy} data-testid="edit-image-save" onClick={() => void saveSelectedImage(target, s)}>
          {t('edit.image.save')}
        </button>
        <DeleteButton target={target} s={s} busy={busy} />
      </div>
    </section>
  );
}

function LinkSection({ target, s, busy, pageCount }: { target: EditTarget; s: EditSelection & { kind: 'link' }; busy: boolean; pageCount: number }) {
  const t = useT();
  const entry = useDocument(target.fileId);
  const view = entry.state === 'ready' ? entry.doc : null;
  const [draft, setDraft] = useLinkDraft({ kind: s.link.url || s.link.dest == null ? 'url' : 'page', address: s.link.url ?? 'https://' });
  useEffect(() => {
    let live = true;
    setDraft({ kind: s.link.url || s.link.dest == null ? 'url' : 'page', address: s.link.url ?? 'https://', page: '1' });
    if (view && s.link.dest != null) {
      void view.resolveDestination(s.link.dest).then((d) => live && d && setDraft((cur) => ({ ...cur, page: String(d.page) })));
    }
    return () => {
      live = false;
    };
  }, [s.link, view, setDraft]);
  const linkTarget = draftTarget(draft, pageCount);
  const apply = () => linkTarget && !busy && void retargetLink(target, s, linkTarget);
  return (
    <section className="ws-insp-section" data-testid="edit-inspector-link">
      <h2>{t('edit.link.title')}</h2>
      <LinkTargetForm draft={draft} onChange={setDraft} pageCount={pageCount} pageLabel={t('edit.link.pageShort')} onSubmit={apply} />
      <div className="ed-row">
        <button type="button" className="ws-btn ws-btn-primary" disabled={!linkTarget || busy} data-testid="edit-link-apply" onClick={apply}>
          {t('edit.apply')}
        </button>
        <DeleteButton target={target} s={s} busy={busy} />
      </div>
    </section>
  );
}

function NewTextSection() {
  const t = useT();
  const style = useToolStyle('text');
  const setToolStyle = useAppStore((s) => s.setToolStyle);
  return (
    <section className="ws-insp-section" data-testid="edit-inspector-new-text">
      <h2>{t('edit.newText')}</h2>
      <label className="ws-field">
        <span className="ws-field-label">{t('edit.fontSize')}</span>
        <input
          className="ws-input ed-size"
          type="number"
          min={6}
          max={72}
          step={1}
          value={style.fontSize}
          data-testid="edit-new-size"
          onChange={(e) => {
            const v = Number(e.target.value);
            if (Number.isFinite(v) && v >= 6 && v <= 72) setToolStyle('text', { fontSize: v });
          }}
        />
      </label>
      <div className="ws-field">
        <span className="ws-field-label">{t('edit.color')}</span>
        <ColorSwatches value={style.color} onChange={(color) => setToolStyle('text', { color })} />
      </div>
    </section>
  );
}

/** Whether the tab's document is encrypted (read from the page model of page 1). */
function useLocked(base: Uint8Array | undefined): boolean {
  const [locked, setLocked] = useState(false);
  useEffect(() => {
    let live = true;
    setLocked(false);
    if (base) void pageContent(base, 0).then((c) => live && setLocked(c.locked), () => undefined);
    return () => {
      live = false;
    };
  }, [base]);
  return locked;
}

export function EditPanel({ tab }: TabProps) {
  const t = useT();
  const session = useSession(tab.fileId);
  const base = session?.base;
  const state = useEditState(tab.id);
  const locked = useLocked(base);
  const s = liveSelection(state, base);
  if (!tab.fileId) return null;
  const target: EditTarget = { tabId: tab.id, fileId: tab.fileId, title: tab.title };
  const tool = tab.tool ?? 'select';
  return (
    <div className="ed-inspector" data-testid="edit-inspector">
      {locked && (
        <section className="ws-insp-section">
          <p className="ws-muted">{t('security.encryptedEdit')}</p>
        </section>
      )}
      {s?.kind === 'text' && <TextSection key={`t${s.page}:${s.line.indices.join(',')}`} target={target} s={s} busy={state.busy} />}
      {s?.kind === 'image' && <ImageSection target={target} s={s} busy={state.busy} />}
      {s?.kind === 'link' && <LinkSection key={s.link.id} target={target} s={s} busy={state.busy} pageCount={tab.pageCount ?? 1} />}
      {!s && (
        <section className="ws-insp-section">
          <h2>{t(`t.${tool}`)}</h2>
          <p className="ws-muted" data-testid="edit-hint">
            {t(`edit.hint.${tool}`)}
          </p>
          {tool === 'select' && <p className="ws-field-hint">{t('edit.hint.keys')}</p>}
        </section>
      )}
      {!s && tool === 'text' && <NewTextSection />}
    </div>
  );
}

/** "New Link": the target for the box just dragged with the Link tool. */
export function NewLinkSheet({ onClose }: SheetProps) {
  const t = useT();
  const tab = useAppStore((s) => s.tabs.find((x) => x.id === s.activeId));
  const pending = useEditState(tab?.id ?? '').pendingLink;
  const [draft, setDraft] = useLinkDraft();
  const [busy, setBusy] = useState(false);
  if (!tab?.fileId || !pending) return null;
  const pageCount = tab.pageCount ?? 1;
  const linkTarget = draftTarget(draft as LinkDraft, pageCount);
  const close = () => {
    setEditState(tab.id, { pendingLink: null });
    onClose();
  };
  const apply = async () => {
    if (!linkTarget || busy || !tab.fileId) return;
    setBusy(true);
    const ok = await addLinkAt({ tabId: tab.id, fileId: tab.fileId, title: tab.title }, pending.page, pending.rect, linkTarget);
    setBusy(false);
    if (ok && editStateOf(tab.id).pendingLink === pending) close();
  };
  return (
    <ToolSheet
      title={t('edit.link.new')}
      onCancel={close}
      testId="edit-link-sheet"
      className="ed-link-sheet"
      cancel={t('edit.cancel')}
      actions={[{ label: t('edit.apply'), testId: 'edit-link-apply', disabled: !linkTarget || busy, onClick: () => void apply() }]}
    >
      <LinkTargetForm draft={draft} onChange={setDraft} pageCount={pageCount} pageLabel={t('edit.link.page')} onSubmit={() => void apply()} />
    </ToolSheet>
  );
}
