/**
 * Compress: the chosen level's result is computed in the processing worker as soon as the level is
 * chosen, so the size shown before applying is the real output; applying commits exactly those
 * bytes (one undo step) and saving a copy writes them. Estimates are kept per level while the
 * dialog is open; a level picked while another is computing stops that computation.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { isAbortError, runJob, WORKER_STOPPED } from '../../engine/jobs';
import { formatBytes, useLanguage, useT } from '../../shell/i18n';
import { JobProgress, JobRunner, outputBaseName, saveOutputs, useJobState } from '../../shell/jobs';
import { commitBytes, ensureSession, finishCopy, workingBytes } from '../../shell/session';
import { useActiveTab } from '../../shell/state/selectors';
import { useAppStore } from '../../shell/state/store';
import type { SheetProps } from '../../shell/workspace/extensions';
import { NoDocumentDialog, ToolSheet } from '../../shell/workspace/ui/Dialog';
import { COMPRESS_LEVELS, compressJob, DEFAULT_LEVEL, type CompressLevel } from '../../worker/jobs/compress.contract';
import './compress.css';

interface Estimate {
  after: number;
  bytes: Uint8Array;
  images: number;
  recompressed: number;
}

/** A level's estimate: computed, failed, or stopped by the user (not computed again by itself). */
type Slot = Estimate | 'error' | 'stopped';

interface Input {
  bytes: Uint8Array;
  /** The session's base the working bytes were made from. */
  base: Uint8Array;
  /** Comment-mode annotations were written into `bytes`. */
  annotsWritten: boolean;
}

const toast = (text: string) => useAppStore.getState().showToast(text);

/** Saving in whole percent; below half a percent counts as nothing. */
export function savingPercent(before: number, after: number): number {
  return Math.max(0, Math.round((1 - after / before) * 100));
}

export function CompressSheet({ onClose }: SheetProps) {
  const tab = useActiveTab();
  if (!tab?.fileId) return <NoDocument onClose={onClose} />;
  return <CompressDialog key={tab.fileId} fileId={tab.fileId} title={tab.title} onClose={onClose} />;
}

function NoDocument({ onClose }: SheetProps) {
  const t = useT();
  return (
    <NoDocumentDialog
      title={t('tool.compress')}
      testId="compress-dialog"
      className="cz-dialog"
      message={t('compress.noDocument')}
      cancel={t('compress.cancel')}
      openFile={t('compress.openFile')}
      onClose={onClose}
    />
  );
}

function CompressDialog({ fileId, title, onClose }: { fileId: string; title: string; onClose: () => void }) {
  const t = useT();
  const lang = useLanguage();
  const [runner] = useState(() => new JobRunner());
  const job = useJobState(runner);
  const [level, setLevel] = useState<CompressLevel>(DEFAULT_LEVEL);
  const [input, setInput] = useState<Input | null>(null);
  const [inputError, setInputError] = useState<string | null>(null);
  const [slots, setSlots] = useState<Partial<Record<CompressLevel, Slot>>>({});
  const [busy, setBusy] = useState(false);
  const computing = useRef<CompressLevel | null>(null);

  // The document's current working bytes (pending annotations written in) are what is compressed.
  useEffect(() => {
    runner.clearError();
    let live = true;
    (async () => {
      const session = await ensureSession(fileId);
      const bytes = await workingBytes(fileId);
      if (live) setInput({ bytes, base: session.base, annotsWritten: session.annots.length > 0 });
    })().catch((error: unknown) => {
      if (live) setInputError(error instanceof Error ? error.message : String(error));
    });
    return () => {
      live = false;
      // Closing the dialog stops a running estimate (which is then not marked as stopped by the user).
      computing.current = null;
      runner.abort();
    };
  }, [fileId, runner]);

  useEffect(() => {
    if (!input || slots[level] !== undefined || computing.current === level) return;
    computing.current = level;
    void runner.run(async ({ signal, progress }) => {
      progress(0, 0, t('compress.progress'));
      try {
        const r = await runJob(compressJob, [input.bytes, { level }], { signal, onProgress: (d, n) => progress(d, n) });
        setSlots((s) => ({ ...s, [level]: { after: r.after, bytes: r.bytes, images: r.imagesFound, recompressed: r.imagesRecompressed } }));
      } catch (error) {
        const superseded = computing.current !== level;
        if (isAbortError(error) || signal.aborted) {
          // Stopped by "Cancel" in the progress strip: the level waits until asked again. A level
          // change or closing the dialog leaves it without an estimate, computed when shown again.
          if (!superseded) setSlots((s) => ({ ...s, [level]: 'stopped' }));
          return;
        }
        // A worker that died is no verdict on the document: the level can be asked for again.
        setSlots((s) => ({ ...s, [level]: (error as Error)?.name === WORKER_STOPPED ? 'stopped' : 'error' }));
        // The reason itself shows in the progress strip.
        throw error;
      } finally {
        if (computing.current === level) computing.current = null;
      }
    });
  }, [input, level, slots, runner, t]);

  const choose = useCallback((next: CompressLevel) => {
    setLevel(next);
    // Asking again for a stopped level computes it.
    setSlots((s) => (s[next] === 'stopped' ? { ...s, [next]: undefined } : s));
  }, []);

  const slot = slots[level];
  const estimate = slot && typeof slot === 'object' ? slot : null;
  const before = input?.bytes.length ?? null;
  const canApply = !!estimate && before !== null && estimate.after < before && !job.running && !busy;
  const canSave = !!estimate && !job.running && !busy;
  const levelLabel = (key: CompressLevel) => t(`compress.level.${key}`);

  const apply = async () => {
    if (!estimate || !input || !canApply) return;
    setBusy(true);
    const ok = await commitBytes(
      fileId,
      (base) => {
        // The estimate was made from these bytes; anything else would be silently replaced.
        if (base !== input.base) throw new Error(t('compress.changed'));
        return estimate.bytes;
      },
      // Pending annotations were written into the compressed bytes: their records go, or they would be written twice.
      input.annotsWritten ? () => null : undefined,
    );
    setBusy(false);
    if (!ok) return;
    toast(t('compress.done', { size: formatBytes(estimate.after, lang) }));
    onClose();
  };

  const saveCopy = async () => {
    if (!estimate || !canSave) return;
    setBusy(true);
    try {
      // A password set in Protect mode but not saved yet applies to the copy as well.
      const data = await finishCopy(fileId, estimate.bytes);
      const outcome = await saveOutputs([{ name: `${outputBaseName(title)}-${levelLabel(level)}.pdf`, data, mime: 'application/pdf' }]);
      if (outcome) {
        toast(t('save.copySaved'));
        onClose();
      }
    } catch (error) {
      if (!isAbortError(error)) toast(error instanceof Error ? error.message : String(error));
    } finally {
      setBusy(false);
    }
  };

  const percent = estimate && before ? savingPercent(before, estimate.after) : null;
  return (
    <ToolSheet
      title={t('tool.compress')}
      onCancel={onClose}
      testId="compress-dialog"
      className="cz-dialog"
      cancel={t('compress.cancel')}
      actions={[
        { label: t('compress.saveCopy'), testId: 'compress-save-copy', disabled: !canSave, onClick: () => void saveCopy() },
        { label: t('compress.apply'), testId: 'compress-apply', disabled: !canApply, onClick: () => void apply() },
      ]}
    >
      <p className="cz-lead">{t('tool.compress.d')}</p>
      <fieldset className="cz-levels" disabled={busy}>
        <legend className="cz-sr">{t('compress.levels')}</legend>
        {COMPRESS_LEVELS.map(({ key }) => {
          const own = slots[key];
          return (
            <label key={key} className={`cz-level${key === level ? ' is-selected' : ''}`} data-testid="compress-level" data-level={key}>
              <input type="radio" name="cz-level" value={key} checked={key === level} onChange={() => choose(key)} onClick={() => choose(key)} />
              <span className="cz-level-text">
                <span className="cz-level-label">{levelLabel(key)}</span>
                <span className="cz-level-desc">{t(`compress.level.${key}.d`)}</span>
              </span>
              {own && typeof own === 'object' && (
                <span className="cz-level-size" dir="ltr">
                  {formatBytes(own.after, lang)}
                </span>
              )}
            </label>
          );
        })}
      </fieldset>

      <div className="cz-summary" data-testid="compress-summary">
        <div className="cz-size">
          <span className="cz-size-label">{t('compress.original')}</span>
          <strong data-testid="compress-original" dir="ltr">
            {before !== null ? formatBytes(before, lang) : '…'}
          </strong>
        </div>
        <span className="cz-arrow" aria-hidden="true">
          →
        </span>
        <div className="cz-size">
          <span className="cz-size-label">{t('compress.after')}</span>
          <strong data-testid="compress-after" dir="ltr">
            {estimate ? (
              formatBytes(estimate.after, lang)
            ) : slot === 'error' || slot === 'stopped' || inputError ? (
              '—'
            ) : (
              <span className="cz-calculating" role="status">
                <span className="cz-spinner" aria-hidden="true" />
                {t('compress.calculating')}
              </span>
            )}
          </strong>
        </div>
        {percent !== null && (
          <span className={`cz-badge${percent > 0 ? ' is-saving' : ''}`} data-testid="compress-badge" dir="ltr">
            {percent > 0 ? `\u2212${percent}%` : t('compress.alreadySmall')}
          </span>
        )}
      </div>

      <p className="cz-note" data-testid="compress-pictures">
        {inputError ??
          (slot === 'error'
            ? t('compress.failed')
            : slot === 'stopped'
              ? t('compress.notCalculated')
              : estimate
                ? estimate.images > 0
                  ? t('compress.recompressed', { n: estimate.recompressed, total: estimate.images })
                  : t('compress.noPictures')
                : '\u00a0')}
        {slot === 'stopped' && (
          <button type="button" className="ws-btn cz-calculate" onClick={() => choose(level)}>
            {t('compress.calculate')}
          </button>
        )}
      </p>
      <JobProgress runner={runner} />
    </ToolSheet>
  );
}
