/**
 * The OCR dialog: output, languages, pages, resolution and options, with the progress strip.
 * Running it keeps the languages for next time, reads the document's current bytes, recognises
 * the chosen pages and applies the result as one undoable change.
 */
import { useEffect, useId, useMemo, useState } from 'react';
import { runJob } from '../../engine/jobs';
import { useDocument } from '../../shell/documents/useDocument';
import { useT } from '../../shell/i18n';
import { JobProgress, JobRunner, readToolOption, useJobState, writeToolOption } from '../../shell/jobs';
import { PageRangeControl, pagesOfChoice, type PageRangeValue } from '../../shell/ranges';
import { commitBytes, ensureSession } from '../../shell/session';
import { useActiveTab } from '../../shell/state/selectors';
import { useAppStore } from '../../shell/state/store';
import type { SheetProps } from '../../shell/workspace/extensions';
import { OptionToggle } from '../../shell/workspace/ui/OptionToggle';
import { NoDocumentDialog, ToolSheet } from '../../shell/workspace/ui/Dialog';
import { OCR_MODES, type OcrMode } from '../../worker/jobs/applyOcr.contract';
import { scanInfoJob } from '../../worker/jobs/scanInfo.contract';
import { engineMessages } from '../../engine/ocr/engine';
import { languageLabel, OCR_LANGUAGES, SHIPPED_LANGUAGES, startingLanguages } from '../../engine/ocr/languages';
import { ensureModel, hasModel, isModelUnavailable } from '../../engine/ocr/models';
import { recognizeDocument, type OcrStatus, type Resolution } from '../../engine/ocr/recognize';
import { dismissScanBanner } from './scanned';
import './ocr.css';

type ResolutionChoice = 'auto' | 'original' | 'custom';
/** Per language: on this machine, being downloaded, or not to be had now. */
type ModelState = 'ready' | 'absent' | 'downloading' | 'failed';

const toast = (text: string) => useAppStore.getState().showToast(text);

export function OcrSheet({ onClose }: SheetProps) {
  const tab = useActiveTab();
  if (!tab?.fileId) return <NoDocument onClose={onClose} />;
  return <OcrDialog key={tab.fileId} fileId={tab.fileId} currentPage={tab.page} tabPageCount={tab.pageCount} onClose={onClose} />;
}

function NoDocument({ onClose }: SheetProps) {
  const t = useT();
  return (
    <NoDocumentDialog
      title={t('ocr.title')}
      testId="ocr-dialog"
      className="ocr-dialog"
      message={t('ocr.noDocument')}
      cancel={t('ocr.cancel')}
      openFile={t('ocr.openFile')}
      onClose={onClose}
    />
  );
}

function OcrDialog({ fileId, currentPage, tabPageCount, onClose }: { fileId: string; currentPage: number; tabPageCount: number | null; onClose: () => void }) {
  const t = useT();
  const [runner] = useState(() => new JobRunner());
  const job = useJobState(runner);
  const entry = useDocument(fileId);
  const pageCount = entry.state === 'ready' ? entry.doc.numPages : (tabPageCount ?? 0);
  const [mode, setMode] = useState<OcrMode>('searchable');
  const [languages, setLanguages] = useState<string[]>(() => startingLanguages(readToolOption('ocrLanguages')));
  const [models, setModels] = useState<Record<string, ModelState>>({});
  const [range, setRange] = useState<PageRangeValue>({ choice: 'all', text: '' });
  const [resolution, setResolution] = useState<ResolutionChoice>('auto');
  const [customDpi, setCustomDpi] = useState('300');
  const [skipText, setSkipText] = useState(true);
  const [keepPictures, setKeepPictures] = useState(true);
  const [keepColors, setKeepColors] = useState(true);
  const [keepHeadersFooters, setKeepHeadersFooters] = useState(true);
  const ids = { output: useId(), languages: useId(), resolution: useId() };

  // Which of the offered languages still need their model; closing the dialog stops its run.
  useEffect(() => {
    runner.clearError();
    let live = true;
    void Promise.all(OCR_LANGUAGES.filter((l) => !SHIPPED_LANGUAGES.has(l.code)).map(async (l) => [l.code, (await hasModel(l.code)) ? 'ready' : 'absent'] as const)).then(
      (states) => {
        if (live) setModels((m) => ({ ...Object.fromEntries(states), ...m }));
      },
    );
    return () => {
      live = false;
      runner.abort();
    };
  }, [runner]);

  const stateOf = (code: string): ModelState => (SHIPPED_LANGUAGES.has(code) ? 'ready' : (models[code] ?? 'absent'));

  const fetchModel = (code: string) => {
    if (SHIPPED_LANGUAGES.has(code)) return;
    setModels((m) => ({ ...m, [code]: 'downloading' }));
    ensureModel(code).then(
      () => setModels((m) => ({ ...m, [code]: 'ready' })),
      () => setModels((m) => ({ ...m, [code]: 'failed' })),
    );
  };

  const toggleLanguage = (code: string) => {
    if (languages.includes(code)) {
      setLanguages(languages.filter((c) => c !== code));
      return;
    }
    setLanguages([...languages, code]);
    // A language chosen for the first time is fetched at once, so the dialog can say whether it can be had.
    if (stateOf(code) !== 'ready' && stateOf(code) !== 'downloading') fetchModel(code);
  };

  const pages = useMemo(() => (pageCount > 0 ? pagesOfChoice(range, pageCount, currentPage) : null), [range, pageCount, currentPage]);
  const customValue = Number(customDpi || '0');
  const chosenResolution: Resolution = resolution === 'custom' ? customValue : resolution;
  const canRun = !job.running && !!pages && pages.length > 0 && languages.length > 0;

  const statusLabel = (status: OcrStatus) =>
    status.phase === 'loading' ? t('ocr.preparing') : status.phase === 'writing' ? t('ocr.writing') : t('ocr.recognizing', { n: (status.page ?? 0) + 1 });

  const run = () => {
    if (!canRun || !pages) return;
    const chosen = [...languages];
    void runner.run(async ({ signal, progress }) => {
      writeToolOption('ocrLanguages', chosen);
      const base = (await ensureSession(fileId)).base;
      let todo = pages;
      if (mode === 'searchable' && skipText) {
        progress(0, 0, t('ocr.checking'));
        const info = await runJob(scanInfoJob, [base, pages, null], { signal, onProgress: (done, total) => progress(done, total) });
        // Pages with text of their own keep it; when none looks scanned every chosen page is read.
        if (info.scanned.length > 0) todo = info.scanned;
      }
      let bytes: Uint8Array;
      const unreadable: number[] = [];
      try {
        bytes = await recognizeDocument(base, {
          languages: chosen,
          pages: todo,
          mode,
          resolution: chosenResolution,
          keepPictures,
          keepColors,
          keepHeadersFooters,
          signal,
          onStatus: (status) => progress(status.done, status.total, statusLabel(status)),
          onUnreadable: (page) => unreadable.push(page),
        });
      } catch (error) {
        throw localised(error);
      }
      const unreadList = unreadable.map((p) => p + 1).join(', ');
      // Nothing was written: the document stays as it was and the strip says why.
      if (unreadable.length === todo.length) throw new Error(t('ocr.unreadableAll'));
      const ok = await commitBytes(fileId, (current) => {
        // The text was recognised on these bytes; anything else would be silently replaced.
        if (current !== base) throw new Error(t('ocr.changed'));
        return bytes;
      });
      if (!ok) return;
      dismissScanBanner(fileId);
      const done = t('ocr.done', { n: todo.length - unreadable.length });
      toast(unreadable.length > 0 ? `${done} ${t('ocr.unreadable', { pages: unreadList })}` : done);
      onClose();
    });
  };

  /** Failures of this feature in the interface language; a missing model is marked on its language. */
  const localised = (error: unknown): unknown => {
    if (isModelUnavailable(error)) {
      setModels((m) => ({ ...m, [error.code]: 'failed' }));
      return new Error(t('ocr.language.unavailable', { language: languageLabel(error.code) }));
    }
    const message = (error as { message?: unknown } | null)?.message;
    if (message === engineMessages.notStarted) return new Error(t('ocr.engine.notStarted'));
    if (message === engineMessages.stopped) return new Error(t('ocr.engine.stopped'));
    return error;
  };

  const failed = languages.filter((code) => stateOf(code) === 'failed');
  const downloading = languages.filter((code) => stateOf(code) === 'downloading');
  const visible = mode !== 'searchable';

  return (
    <ToolSheet
      title={t('ocr.title')}
      onCancel={onClose}
      testId="ocr-dialog"
      className="ocr-dialog"
      cancel={t('ocr.cancel')}
      actions={[{ label: t('ocr.run'), testId: 'ocr-run', disabled: !canRun, onClick: run }]}
    >
      <p className="ocr-lead">{t('ocr.lead')}</p>
      <fieldset className="ocr-section" disabled={job.running}>
        <legend className="ocr-heading" id={ids.output}>
          {t('ocr.output')}
        </legend>
        <div className="ocr-modes" role="radiogroup" aria-labelledby={ids.output}>
          {OCR_MODES.map((key) => (
            <label key={key} className={`ocr-mode${key === mode ? ' is-selected' : ''}`} data-testid="ocr-mode" data-mode={key}>
              <input type="radio" name="ocr-mode" value={key} checked={key === mode} onChange={() => setMode(key)} />
              <span className="ocr-mode-text">
                <span className="ocr-mode-label">{t(`ocr.mode.${key}`)}</span>
                <span className="ocr-hint">{t(`ocr.mode.${key}.d`)}</span>
              </span>
            </label>
          ))}
        </div>
      </fieldset>

      <fieldset className="ocr-section" disabled={job.running}>
        <legend className="ocr-heading" id={ids.languages}>
          {t('ocr.languages')}
        </legend>
        <div className="ocr-chips" role="group" aria-labelledby={ids.languages}>
          {OCR_LANGUAGES.map(({ code, label, tag }) => {
            const on = languages.includes(code);
            const state = stateOf(code);
            return (
              <button
                key={code}
                type="button"
                className={`ocr-chip${on ? ' is-on' : ''}${on && state === 'failed' ? ' is-failed' : ''}`}
                aria-pressed={on}
                data-testid="ocr-language"
                data-code={code}
                data-model={state}
                lang={tag}
                dir="auto"
                title={state === 'absent' ? t('ocr.language.toDownload') : undefined}
                onClick={() => toggleLanguage(code)}
              >
                {label}
                {state === 'downloading' && <span className="ocr-chip-spinner" aria-hidden="true" />}
                {state === 'absent' && <span className="ocr-chip-mark" aria-hidden="true">↓</span>}
              </button>
            );
          })}
        </div>
        <p className="ocr-hint">{t('ocr.languages.hint')}</p>
        {downloading.map((code) => (
          <p key={code} className="ocr-hint" role="status">
            {t('ocr.language.downloading', { language: languageLabel(code) })}
          </p>
        ))}
        {failed.map((code) => (
          <p key={code} className="ocr-warning" role="alert" data-testid="ocr-language-failed" data-code={code}>
            {t('ocr.language.unavailable', { language: languageLabel(code) })}
          </p>
        ))}
      </fieldset>

      <PageRangeControl value={range} onChange={setRange} pageCount={pageCount} currentPage={currentPage} disabled={job.running} />

      <fieldset className="ocr-section" disabled={job.running}>
        <legend className="ocr-heading" id={ids.resolution}>
          {t('ocr.resolution')}
        </legend>
        <div className="ocr-resolution" role="radiogroup" aria-labelledby={ids.resolution}>
          {(['auto', 'original', 'custom'] as const).map((key) => (
            <label key={key} className="ocr-radio" data-testid="ocr-resolution" data-choice={key}>
              <input type="radio" name="ocr-resolution" checked={resolution === key} onChange={() => setResolution(key)} />
              {t(`ocr.resolution.${key}`)}
            </label>
          ))}
          {resolution === 'custom' && (
            <span className="ocr-dpi">
              <input
                type="text"
                inputMode="numeric"
                dir="ltr"
                maxLength={4}
                aria-label={t('ocr.resolution.custom')}
                data-testid="ocr-dpi"
                value={customDpi}
                onChange={(e) => setCustomDpi(e.target.value.replace(/\D+/g, ''))}
              />
              {t('ocr.dpi')}
            </span>
          )}
        </div>
      </fieldset>

      <fieldset className="ocr-section ocr-toggles" disabled={job.running}>
        {mode === 'searchable' && (
          <OptionToggle testId="ocr-skip-text" checked={skipText} onChange={setSkipText} label={t('ocr.skipText')} description={t('ocr.skipText.d')} />
        )}
        {mode === 'editable' && <OptionToggle testId="ocr-keep-pictures" checked={keepPictures} onChange={setKeepPictures} label={t('ocr.keepPictures')} />}
        {visible && <OptionToggle testId="ocr-keep-colors" checked={keepColors} onChange={setKeepColors} label={t('ocr.keepColors')} />}
        <OptionToggle
          testId="ocr-keep-headers"
          checked={keepHeadersFooters}
          onChange={setKeepHeadersFooters}
          label={t('ocr.keepHeadersFooters')}
          description={t('ocr.keepHeadersFooters.d')}
        />
      </fieldset>

      <p className="ocr-privacy">{t('ocr.privacy')}</p>
      <JobProgress runner={runner} />
    </ToolSheet>
  );
}
