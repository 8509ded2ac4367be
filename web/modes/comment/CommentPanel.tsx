/**
 * The comment inspector: the selected tool's style, or the selected record (its style, its
 * comment and replies). Style changes of a record are one undo step each; a slider commits when
 * it is let go.
 */
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { usableRecord, type AnnotationRecord } from '../../engine/annotations';
import { getLanguage, useLanguage, useT } from '../../shell/i18n';
import { makeId } from '../../shell/ids';
import { deleteAnnots, updateAnnot, useSession } from '../../shell/session/session';
import { useAppStore } from '../../shell/state/store';
import type { TabRecord, ToolStyle } from '../../shell/state/types';
import { DEFAULT_STAMP_TEXT, FILL_SWATCHES, MEASURES, SHAPES, STAMP_PRESETS, STICKERS, SWATCHES, UNITS } from './catalog';
import { authorName } from './create';
import { formatDateTime } from './dates';
import { typeLabelKey, typeOfRecord } from './items';
import { labelFor } from './measure';
import { styleOf, takeCommentFocus } from './state';

/** A row of choices as a radio group: arrow keys move the choice (mirrored right to left). */
function Choices<T extends string | null>({
  label,
  options,
  value,
  onChange,
  render,
  testId,
  columns,
}: {
  label: string;
  options: ReadonlyArray<{ value: T; label: string }>;
  value: T;
  onChange: (value: T) => void;
  render?: (option: { value: T; label: string }) => ReactNode;
  testId?: string;
  columns?: number;
}) {
  const index = Math.max(0, options.findIndex((o) => o.value === value));
  return (
    <div
      className={render ? 'cm-choices' : 'cm-choices cm-choices-text'}
      role="radiogroup"
      aria-label={label}
      data-testid={testId}
      style={columns ? { gridTemplateColumns: `repeat(${columns}, 1fr)` } : undefined}
      onKeyDown={(e) => {
        const rtl = document.documentElement.dir === 'rtl';
        const step =
          e.key === 'ArrowDown' ? (columns ?? 1) : e.key === 'ArrowUp' ? -(columns ?? 1) : e.key === 'ArrowRight' ? (rtl ? -1 : 1) : e.key === 'ArrowLeft' ? (rtl ? 1 : -1) : 0;
        if (!step) return;
        e.preventDefault();
        e.stopPropagation();
        const next = (index + step + options.length) % options.length;
        onChange(options[next].value);
        (e.currentTarget.children[next] as HTMLElement | undefined)?.focus();
      }}
    >
      {options.map((o, i) => (
        <button
          key={String(o.value)}
          type="button"
          role="radio"
          aria-checked={o.value === value}
          aria-label={o.label}
          title={o.label}
          tabIndex={i === index ? 0 : -1}
          data-value={o.value ?? 'none'}
          className="cm-choice"
          onClick={() => onChange(o.value)}
        >
          {render ? render(o) : o.label}
        </button>
      ))}
    </div>
  );
}

function ColorRow({ label, value, onChange, fill }: { label: string; value: string | null; onChange: (c: string | null) => void; fill?: boolean }) {
  const t = useT();
  const list = fill ? FILL_SWATCHES : SWATCHES;
  return (
    <Field label={label}>
      <Choices
        label={label}
        testId={fill ? 'comment-fill' : 'comment-color'}
        options={list.map((s) => ({ value: s.color, label: t(`comment.swatch.${s.key}`) }))}
        value={list.some((s) => s.color === value) ? value : (list.find((s) => s.color === value)?.color ?? (value as string | null))}
        onChange={onChange}
        render={(o) => <span className={o.value ? 'cm-swatch' : 'cm-swatch cm-swatch-none'} style={o.value ? { background: o.value } : undefined} />}
      />
    </Field>
  );
}

/** A slider that shows its value as it moves and commits when let go. */
function Slider({ label, value, min, max, step, format, onCommit, testId }: { label: string; value: number; min: number; max: number; step: number; format: (v: number) => string; onCommit: (v: number) => void; testId?: string }) {
  const [shown, setShown] = useState(value);
  const ref = useRef<HTMLInputElement>(null);
  const commit = useRef(onCommit);
  commit.current = onCommit;
  useEffect(() => setShown(value), [value]);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    // The native change event fires once the slider is let go (or a key changed it).
    const change = () => commit.current(Number(el.value));
    el.addEventListener('change', change);
    return () => el.removeEventListener('change', change);
  }, []);
  return (
    <Field label={label} value={format(shown)}>
      <input
        ref={ref}
        type="range"
        className="cm-slider"
        aria-label={label}
        data-testid={testId}
        min={min}
        max={max}
        step={step}
        value={Math.min(max, Math.max(min, shown))}
        onChange={(e) => setShown(Number(e.target.value))}
      />
    </Field>
  );
}

function Field({ label, value, children }: { label: string; value?: string; children: ReactNode }) {
  return (
    <div className="cm-field">
      <div className="cm-field-label">
        <span>{label}</span>
        {value !== undefined && (
          <span className="cm-field-value" dir="ltr">
            {value}
          </span>
        )}
      </div>
      {children}
    </div>
  );
}

const percent = (v: number) => `${Math.round(v * 100)}%`;
const points = (v: number) => `${v} pt`;

// ------------------------------------------------------------------ tool settings

function ToolSettings({ tool }: { tool: string }) {
  const t = useT();
  const styles = useAppStore((s) => s.toolStyles);
  const setToolStyle = useAppStore((s) => s.setToolStyle);
  const style = styleOf(styles, tool);
  const set = (partial: Partial<ToolStyle>) => setToolStyle(tool, partial);
  // The default text shows as the field's hint, in the interface language.
  const [customText, setCustomText] = useState(STAMP_PRESETS.some((p) => p.key === style.stamp) || style.stamp === DEFAULT_STAMP_TEXT ? '' : style.stamp);
  const [scaleText, setScaleText] = useState(String(style.measureScale));
  useEffect(() => setScaleText(String(style.measureScale)), [style.measureScale]);

  if (tool === 'select' || tool === 'eraser' || tool === 'hand') {
    return <p className="ws-muted cm-hint">{tool === 'eraser' ? t('comment.eraserHint') : t('comment.selectHint')}</p>;
  }
  const thick = tool === 'pencil' || tool === 'highlighterPen' || tool === 'shapes' || tool === 'measure';
  return (
    <>
      {tool === 'shapes' && (
        <Field label={t('comment.shapeKind')}>
          <Choices label={t('comment.shapeKind')} testId="comment-shape" options={SHAPES.map((s) => ({ value: s, label: t(`comment.shape.${s}`) }))} value={style.shape as (typeof SHAPES)[number]} onChange={(v) => set({ shape: v })} />
          {(style.shape === 'polygon' || style.shape === 'polyline') && <p className="ws-muted cm-hint">{t('comment.polyHint')}</p>}
        </Field>
      )}
      {tool === 'measure' && (
        <>
          <Field label={t('comment.measureKind')}>
            <Choices label={t('comment.measureKind')} testId="comment-measure" options={MEASURES.map((s) => ({ value: s, label: t(`comment.measure.${s}`) }))} value={style.measure as (typeof MEASURES)[number]} onChange={(v) => set({ measure: v })} />
            {style.measure !== 'distance' && <p className="ws-muted cm-hint">{t('comment.polyHint')}</p>}
          </Field>
          <Field label={t('comment.scale')}>
            <div className="cm-scale" dir="ltr">
              <span>{t('comment.scalePrefix')}</span>
              <input
                type="number"
                className="ws-input cm-number"
                aria-label={t('comment.scale')}
                data-testid="comment-scale"
                min={0.001}
                step="any"
                value={scaleText}
                onChange={(e) => {
                  setScaleText(e.target.value);
                  const v = Number(e.target.value);
                  if (Number.isFinite(v) && v > 0) set({ measureScale: Math.max(0.001, v) });
                }}
                onBlur={() => setScaleText(String(style.measureScale))}
              />
              <select className="ws-input" aria-label={t('comment.unit')} data-testid="comment-unit" value={style.measureUnit} onChange={(e) => set({ measureUnit: e.target.value })}>
                {UNITS.map((u) => (
                  <option key={u} value={u}>
                    {u}
                  </option>
                ))}
              </select>
            </div>
          </Field>
        </>
      )}
      {tool === 'stamp' && (
        <>
          <Field label={t('comment.stamps')}>
            <div className="cm-stamps" role="radiogroup" aria-label={t('comment.stamps')} data-testid="comment-stamps">
              {STAMP_PRESETS.map((p) => (
                <button
                  key={p.key}
                  type="button"
                  role="radio"
                  aria-checked={style.stamp === p.key}
                  className="cm-stamp-choice"
                  data-value={p.key}
                  style={{ color: p.color, borderColor: p.color }}
                  onClick={() => {
                    set({ stamp: p.key, color: p.color });
                    setCustomText('');
                  }}
                >
                  {t(`stamp.${p.key}`)}
                </button>
              ))}
            </div>
          </Field>
          <Field label={t('stamp.custom')}>
            <input
              className="ws-input"
              dir="auto"
              aria-label={t('stamp.custom')}
              data-testid="comment-stamp-text"
              placeholder={STAMP_PRESETS.some((p) => p.key === style.stamp) ? undefined : t('stamp.approved')}
              value={customText}
              onChange={(e) => {
                setCustomText(e.target.value);
                set({ stamp: e.target.value });
              }}
            />
          </Field>
          <label className="cm-check">
            <input type="checkbox" checked={style.stampDate} onChange={(e) => set({ stampDate: e.target.checked })} />
            {t('stamp.withDate')}
          </label>
        </>
      )}
      {tool === 'sticker' && (
        <Field label={t('comment.stickers')}>
          <Choices label={t('comment.stickers')} testId="comment-stickers" columns={8} options={STICKERS.map((e) => ({ value: e, label: e }))} value={style.emoji} onChange={(v) => set({ emoji: v })} render={(o) => <span className="cm-emoji">{o.value}</span>} />
        </Field>
      )}
      {tool !== 'sticker' && <ColorRow label={t('inspector.color')} value={style.color} onChange={(c) => c && set({ color: c })} />}
      {(tool === 'shapes' || tool === 'textBox') && <ColorRow fill label={t('comment.fill')} value={style.fill} onChange={(c) => set({ fill: c })} />}
      {tool === 'textBox' && <Slider label={t('comment.fontSize')} value={style.fontSize} min={6} max={48} step={1} format={points} onCommit={(v) => set({ fontSize: v })} testId="comment-font-size" />}
      {thick && <Slider label={t('inspector.thickness')} value={style.thickness} min={0.5} max={tool === 'highlighterPen' ? 30 : 12} step={0.5} format={points} onCommit={(v) => set({ thickness: v })} testId="comment-thickness" />}
      {tool !== 'sticker' && <Slider label={t('inspector.opacity')} value={style.opacity} min={0.1} max={1} step={0.05} format={percent} onCommit={(v) => set({ opacity: v })} testId="comment-opacity" />}
      {tool === 'shapes' && (
        <label className="cm-check">
          <input type="checkbox" checked={style.dashed} onChange={(e) => set({ dashed: e.target.checked })} />
          {t('comment.dashed')}
        </label>
      )}
    </>
  );
}

// ------------------------------------------------------------------ a selected record

const WIDTH_KINDS = new Set(['ink', 'rect', 'ellipse', 'line', 'arrow', 'polygon', 'polyline', 'measure']);
const FILL_KINDS = new Set(['rect', 'ellipse', 'polygon', 'text']);

function RecordSettings({ fileId, record }: { fileId: string; record: AnnotationRecord }) {
  const t = useT();
  const lang = useLanguage();
  const change = (patch: Record<string, unknown>) => updateAnnot(fileId, record.id, (r) => ({ ...r, ...patch }));
  const picture = record.kind === 'stamp' && record.stamp.type !== 'preset';
  const measureStyle = styleOf(useAppStore((s) => s.toolStyles), 'measure');
  return (
    <>
      <section className="ws-insp-section">
        <h2 data-testid="comment-record-title">{t(typeLabelKey(typeOfRecord(record)))}</h2>
        <p className="ws-muted cm-meta">
          <bdi>{record.author || '—'}</bdi> · {formatDateTime(record.modified, lang)}
        </p>
        {!picture && <ColorRow label={t('inspector.color')} value={record.color} onChange={(c) => c && change({ color: c })} />}
        {FILL_KINDS.has(record.kind) && <ColorRow fill label={t('comment.fill')} value={(record as { fill: string | null }).fill} onChange={(c) => change({ fill: c })} />}
        {WIDTH_KINDS.has(record.kind) && (
          <Slider
            label={t('inspector.thickness')}
            value={(record as { width: number }).width}
            min={0.5}
            max={record.kind === 'ink' && record.highlighter ? 30 : 12}
            step={0.5}
            format={points}
            onCommit={(v) => change({ width: v })}
            testId="comment-thickness"
          />
        )}
        {record.kind === 'text' && <Slider label={t('comment.fontSize')} value={record.fontSize} min={6} max={48} step={1} format={points} onCommit={(v) => change({ fontSize: v })} testId="comment-font-size" />}
        <Slider label={t('inspector.opacity')} value={record.opacity} min={0.1} max={1} step={0.05} format={percent} onCommit={(v) => change({ opacity: v })} testId="comment-opacity" />
        {record.kind === 'measure' && (
          <button
            type="button"
            className="ws-btn"
            data-testid="comment-recalculate"
            onClick={() => change({ label: labelFor(record.mode, record.vertices, measureStyle.measureUnit, measureStyle.measureScale, getLanguage()) })}
          >
            {t('comment.recalculate')}
          </button>
        )}
        <button type="button" className="ws-btn cm-delete" data-testid="comment-delete" onClick={() => deleteAnnots(fileId, [record.id])}>
          {t('comment.delete')}
        </button>
      </section>
      {record.kind !== 'text' && <CommentThread fileId={fileId} record={record} />}
    </>
  );
}

function CommentThread({ fileId, record }: { fileId: string; record: AnnotationRecord }) {
  const t = useT();
  const lang = useLanguage();
  const commentAuthor = useAppStore((s) => s.commentAuthor);
  const [contents, setContents] = useState(record.contents ?? '');
  const [reply, setReply] = useState('');
  useEffect(() => setContents(record.contents ?? ''), [record.id, record.contents]);
  // What is typed is kept when the field goes away without losing focus (another record selected).
  const pending = useRef({ contents, stored: record.contents ?? '', fileId, id: record.id });
  pending.current = { contents, stored: record.contents ?? '', fileId, id: record.id };
  const store = () => {
    const p = pending.current;
    if (p.contents !== p.stored) updateAnnot(p.fileId, p.id, (r) => ({ ...r, contents: p.contents }));
    p.stored = p.contents;
  };
  useEffect(() => () => store(), []);
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    if (takeCommentFocus(record.id)) field.current?.focus();
  }, [record.id]);
  const send = () => {
    const text = reply.trim();
    if (!text) return;
    const entry = { id: makeId('re'), author: authorName(commentAuthor), contents: text, created: Date.now() };
    updateAnnot(fileId, record.id, (r) => ({ ...r, replies: [...((r.replies as unknown[]) ?? []), entry] }));
    setReply('');
  };
  return (
    <section className="ws-insp-section">
      <h2>{t('comment.comment')}</h2>
      <textarea
        ref={field}
        className="ws-input cm-textarea"
        dir="auto"
        rows={3}
        placeholder={t('comment.addComment')}
        aria-label={t('comment.comment')}
        data-testid="comment-contents"
        value={contents}
        onChange={(e) => setContents(e.target.value)}
        onBlur={store}
      />
      {record.replies.length > 0 && (
        <ul className="cm-replies" data-testid="comment-replies">
          {record.replies.map((r) => (
            <li key={r.id} className="cm-reply">
              <div className="cm-reply-head">
                <bdi>{r.author || '—'}</bdi>
                <span className="ws-muted">{formatDateTime(r.created, lang)}</span>
              </div>
              <p dir="auto">{r.contents}</p>
            </li>
          ))}
        </ul>
      )}
      <form
        className="cm-reply-form"
        onSubmit={(e) => {
          e.preventDefault();
          send();
        }}
      >
        <input className="ws-input" dir="auto" placeholder={t('comment.reply')} aria-label={t('comment.reply')} data-testid="comment-reply" value={reply} onChange={(e) => setReply(e.target.value)} />
        <button type="submit" className="ws-btn" disabled={reply.trim() === ''} data-testid="comment-send">
          {t('comment.send')}
        </button>
      </form>
    </section>
  );
}

export function CommentPanel({ tab }: { tab: TabRecord }) {
  const t = useT();
  const session = useSession(tab.fileId);
  const selected = session?.selectedId ? usableRecord(session.annots.find((a) => a.id === session.selectedId)) : null;
  if (selected && tab.fileId) return <RecordSettings key={selected.id} fileId={tab.fileId} record={selected} />;
  const tool = tab.tool ?? 'select';
  return (
    <section className="ws-insp-section" data-testid="comment-tool-settings" data-tool={tool}>
      <h2>{t(`t.${tool}`)}</h2>
      <ToolSettings tool={tool} />
    </section>
  );
}
