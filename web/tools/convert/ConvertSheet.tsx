/**
 * Convert, "PDF to Other Formats": the source (the active document with its annotations written
 * in, or a PDF picked here), the format and its options, the pages, and — when pages look scanned —
 * text recognition first. The conversion runs in the processing worker with its progress strip;
 * the files are saved as one file, into a folder or as a ZIP archive.
 */
import { useEffect, useId, useMemo, useRef, useState, type ReactNode } from 'react';
import { runJob } from '../../engine/jobs';
import { documentPassword } from '../../engine/view/registry';
import { useDocument } from '../../shell/documents/useDocument';
import { useT } from '../../shell/i18n';
import { JobProgress, JobRunner, jobErrorText, outputBaseName, readToolOption, saveOutputs, useJobState, writeToolOption } from '../../shell/jobs';
import { PageRangeControl, pagesOfChoice, type PageRangeValue } from '../../shell/ranges';
import { workingBytes } from '../../shell/session';
import { useActiveTab } from '../../shell/state/selectors';
import { useAppStore } from '../../shell/state/store';
import type { SheetProps } from '../../shell/workspace/extensions';
import { OptionToggle } from '../../shell/workspace/ui/OptionToggle';
import { ToolSheet } from '../../shell/workspace/ui/Dialog';
import { hasDirectoryPicker } from '../../platform/fileAccess';
import { CONVERT_FORMATS, convertJob, IMAGE_FORMATS } from '../../worker/jobs/convert.contract';
import { scanInfoJob, type ScanInfo } from '../../worker/jobs/scanInfo.contract';
import { OCR_LANGUAGES, startingLanguages } from '../../engine/ocr/languages';
import { recognizeForOutput, type OcrStatus } from '../../engine/ocr/recognize';
import { DEFAULT_SETTINGS, jobOptions, NUMBER_STYLES, RESOLUTIONS, SEPARATORS, severalImages, type FormatSettings, type NumberStyle, type SeparatorKey } from './settings';
import './convert.css';

const toast = (text: string) => useAppStore.getState().showToast(text);

/** What is converted: its bytes, the name its outputs take, its pages and how to open it. */
interface Source {
  bytes: Uint8Array;
  name: string;
  pageCount: number;
  /** 1-based page the "Current" choice means (page 1 for a picked file). */
  currentPage: number;
  password?: string;
  /** The active document (its view may still be loading) rather than a picked file. */
  active: boolean;
}

export function ConvertSheet({ onClose }: SheetProps) {
  const tab = useActiveTab();
  return <ConvertDialog key={tab?.fileId ?? 'none'} fileId={tab?.fileId ?? null} title={tab?.title ?? ''} currentPage={tab?.page ?? 1} tabPageCount={tab?.pageCount ?? null} onClose={onClose} />;
}

function Choice<T extends string | number>({ name, value, options, onChange, label, testId, describe }: {
  name: string;
  value: T;
  options: readonly { key: T; label: string; hint?: string }[];
  onChange: (value: T) => void;
  label: string;
  testId: string;
  describe?: boolean;
}) {
  const id = useId();
  return (
    <fieldset className="cv-section">
      <legend className="cv-heading" id={id}>
        {label}
      </legend>
      <div className={describe ? 'cv-cards' : 'cv-radios'} role="radiogroup" aria-labelledby={id}>
        {options.map((o) => (
          <label key={String(o.key)} className={`${describe ? 'cv-card' : 'cv-radio'}${o.key === value ? ' is-selected' : ''}`} data-testid={testId} data-value={o.key}>
            <input type="radio" name={name} checked={o.key === value} onChange={() => onChange(o.key)} />
            <span className="cv-card-text">
              <span>{o.label}</span>
              {describe && o.hint && <span className="cv-hint">{o.hint}</span>}
            </span>
          </label>
        ))}
      </div>
    </fieldset>
  );
}

function ConvertDialog({ fileId, title, currentPage, tabPageCount, onClose }: {
  fileId: string | null;
  title: string;
  currentPage: number;
  tabPageCount: number | null;
  onClose: () => void;
}) {
  const t = useT();
  const [runner] = useState(() => new JobRunner());
  const job = useJobState(runner);
  const entry = useDocument(fileId);
  const [picked, setPicked] = useState<Source | null>(null);
  const [activeBytes, setActiveBytes] = useState<Uint8Array | null>(null);
  const [sourceError, setSourceError] = useState<string | null>(null);
  const [locked, setLocked] = useState<{ bytes: Uint8Array; name: string; incorrect: boolean } | null>(null);
  const [passwordText, setPasswordText] = useState('');
  const [settings, setSettings] = useState<FormatSettings>(DEFAULT_SETTINGS);
  const [range, setRange] = useState<PageRangeValue>({ choice: 'all', text: '' });
  const [subfolder, setSubfolder] = useState<boolean>(() => readToolOption('outputSubfolder') === true);
  const [scan, setScan] = useState<ScanInfo | null>(null);
  const [recognize, setRecognize] = useState(true);
  const [languages, setLanguages] = useState<string[]>(() => startingLanguages(readToolOption('ocrLanguages')));
  const fileInput = useRef<HTMLInputElement>(null);
  const ids = { source: useId(), languages: useId(), quality: useId() };
  const set = <K extends keyof FormatSettings>(key: K, value: FormatSettings[K]) => setSettings((s) => ({ ...s, [key]: value }));

  // The active document's current bytes, with what was drawn in Comment mode written in.
  useEffect(() => {
    if (!fileId) return;
    let live = true;
    workingBytes(fileId).then(
      (bytes) => live && setActiveBytes(bytes),
      (error: unknown) => live && setSourceError(jobErrorText(error)),
    );
    return () => {
      live = false;
    };
  }, [fileId]);

  useEffect(() => () => runner.abort(), [runner]);

  const activePageCount = entry.state === 'ready' ? entry.doc.numPages : (tabPageCount ?? 0);
  const source: Source | null = useMemo(() => {
    if (picked) return picked;
    if (!fileId || !activeBytes) return null;
    return { bytes: activeBytes, name: title, pageCount: activePageCount, currentPage, password: documentPassword(fileId), active: true };
  }, [picked, fileId, activeBytes, title, activePageCount, currentPage]);

  // Whenever the source changes, its pages are checked for scans (the toggle below depends on it).
  useEffect(() => {
    setScan(null);
    if (!source) return;
    const controller = new AbortController();
    runJob(scanInfoJob, [source.bytes, null, source.password ?? null], { signal: controller.signal }).then(
      (info) => setScan(info),
      () => setScan(null),
    );
    return () => controller.abort();
  }, [source]);

  /** Opens a chosen file: its page count (and whether it opens) comes from checking its pages for scans. */
  const openPicked = async (bytes: Uint8Array, name: string, password?: string) => {
    setSourceError(null);
    try {
      const info = await runJob(scanInfoJob, [bytes, null, password ?? null]);
      setLocked(null);
      setPicked({ bytes, name, pageCount: info.total, currentPage: 1, password, active: false });
      setRange({ choice: 'all', text: '' });
    } catch (error) {
      const kind = (error as { name?: string } | null)?.name;
      if (kind === 'PasswordRequiredError') {
        // A protected file asks for its password here; the password stays with this dialog only.
        setLocked({ bytes, name, incorrect: password !== undefined });
        setPasswordText('');
        return;
      }
      setLocked(null);
      setSourceError(kind === 'InvalidPdfError' ? t('convert.notPdf') : jobErrorText(error));
    }
  };

  const choosePdf = async (file: File | undefined) => {
    if (!file) return;
    await openPicked(new Uint8Array(await file.arrayBuffer()), file.name);
  };

  const base = outputBaseName(source?.name ?? '');
  const pages = useMemo(() => (source && source.pageCount > 0 ? pagesOfChoice(range, source.pageCount, source.currentPage) : null), [range, source]);
  const scannedCount = scan?.scanned.length ?? 0;
  const offerRecognition = scannedCount > 0 && settings.format !== 'pdfa';
  const offerSubfolder = hasDirectoryPicker() && severalImages(settings, pages?.length ?? 0);
  const canRun = !!source && !job.running && (settings.format === 'pdfa' || (!!pages && pages.length > 0)) && (!offerRecognition || !recognize || languages.length > 0);

  const statusLabel = (status: OcrStatus) =>
    status.phase === 'loading' ? t('convert.preparing') : status.phase === 'writing' ? t('convert.writingText') : t('convert.recognizing', { n: (status.page ?? 0) + 1 });

  const run = () => {
    if (!canRun || !source) return;
    const chosen = { ...settings };
    const folder = offerSubfolder && subfolder;
    void runner.run(async ({ signal, progress }) => {
      let bytes = source.bytes;
      if (offerRecognition && recognize) {
        writeToolOption('ocrLanguages', languages);
        bytes = (await recognizeForOutput(bytes, { languages, scannedOnly: true, signal, onStatus: (s) => progress(s.done, s.total, statusLabel(s)) })).bytes;
      }
      progress(0, 0, t('convert.converting'));
      const result = await runJob(convertJob, [bytes, chosen.format, jobOptions(chosen, base, pages, source.password)], {
        signal,
        onProgress: (done, total) => progress(done, total),
      });
      if (result.files.length === 0) {
        toast(t('convert.noOutput'));
        return;
      }
      const outcome = await saveOutputs(result.files, { zipName: base, subfolder: folder && result.files.length > 1 ? base : undefined });
      if (!outcome) return;
      const n = result.files.length;
      const said = t(outcome === 'saved' ? 'convert.saved' : 'convert.downloaded', { n });
      toast(result.warnings.includes('fontsNotEmbedded') ? `${said} ${t('convert.fontsNotEmbedded')}` : said);
      onClose();
    });
  };

  const s = settings;
  const formatOptions = (): ReactNode => {
    switch (s.format) {
      case 'docx':
        return (
          <Choice
            name="cv-docx"
            label={t('convert.layout')}
            testId="convert-docx-mode"
            describe
            value={s.docxMode}
            onChange={(v) => set('docxMode', v)}
            options={(['flow', 'exact'] as const).map((key) => ({ key, label: t(`convert.docx.${key}`), hint: t(`convert.docx.${key}.d`) }))}
          />
        );
      case 'xlsx':
        return (
          <>
            <Choice
              name="cv-sheets"
              label={t('convert.sheets')}
              testId="convert-sheets"
              value={s.sheets}
              onChange={(v) => set('sheets', v)}
              options={(['perTable', 'perPage', 'single'] as const).map((key) => ({ key, label: t(`convert.sheets.${key}`) }))}
            />
            <OptionToggle testId="convert-numbers" checked={s.numbers} onChange={(v) => set('numbers', v)} label={t('convert.numbers')} description={t('convert.numbers.d')} />
            {s.numbers && (
              <Choice
                name="cv-number-style"
                label={t('convert.numberFormat')}
                testId="convert-number-style"
                value={s.numberStyle}
                onChange={(v) => set('numberStyle', v)}
                options={(Object.keys(NUMBER_STYLES) as NumberStyle[]).map((key) => ({ key, label: key }))}
              />
            )}
          </>
        );
      case 'pptx':
        return (
          <Choice
            name="cv-pptx"
            label={t('convert.layout')}
            testId="convert-pptx-mode"
            describe
            value={s.pptxMode}
            onChange={(v) => set('pptxMode', v)}
            options={(['editable', 'images'] as const).map((key) => ({ key, label: t(`convert.pptx.${key}`), hint: t(`convert.pptx.${key}.d`) }))}
          />
        );
      case 'image':
        return (
          <>
            <Choice
              name="cv-image-mode"
              label={t('convert.output')}
              testId="convert-image-mode"
              value={s.imageMode}
              onChange={(v) => set('imageMode', v)}
              options={(['pages', 'merged', 'extract'] as const).map((key) => ({ key, label: t(`convert.image.${key}`) }))}
            />
            {s.imageMode === 'extract' ? (
              <p className="cv-hint">{t('convert.image.extract.d')}</p>
            ) : (
              <>
                <Choice
                  name="cv-image-format"
                  label={t('convert.imageFormat')}
                  testId="convert-image-format"
                  value={s.imageFormat}
                  onChange={(v) => set('imageFormat', v)}
                  options={IMAGE_FORMATS.map((key) => ({ key, label: key.toUpperCase() }))}
                />
                <ResolutionSelect value={s.dpi} onChange={(v) => set('dpi', v)} />
                {s.imageFormat === 'jpeg' && <QualitySlider id={ids.quality} value={s.quality} onChange={(v) => set('quality', v)} />}
              </>
            )}
          </>
        );
      case 'csv':
        return (
          <>
            <Choice
              name="cv-csv"
              label={t('convert.content')}
              testId="convert-csv-mode"
              value={s.csvMode}
              onChange={(v) => set('csvMode', v)}
              options={(['tables', 'lines'] as const).map((key) => ({ key, label: t(`convert.csv.${key}`) }))}
            />
            <Choice
              name="cv-separator"
              label={t('convert.separator')}
              testId="convert-separator"
              value={s.separator}
              onChange={(v) => set('separator', v)}
              options={(Object.keys(SEPARATORS) as SeparatorKey[]).map((key) => ({ key, label: t(`convert.separator.${key}`) }))}
            />
          </>
        );
      case 'html':
        return <OptionToggle testId="convert-html-images" checked={s.htmlImages} onChange={(v) => set('htmlImages', v)} label={t('convert.htmlImages')} />;
      default:
        return <p className="cv-hint" data-testid="convert-description">{t(`convert.${s.format}.d`)}</p>;
    }
  };

  return (
    <ToolSheet
      title={t('tool.convert')}
      onCancel={onClose}
      testId="convert-dialog"
      className="cv-dialog"
      cancel={t('convert.cancel')}
      actions={[{ label: t('convert.run'), testId: 'convert-run', disabled: !canRun, onClick: run }]}
    >
      <div className="cv-tabs" role="tablist">
        <span role="tab" aria-selected="true" className="cv-tab is-selected" data-tab="from">
          {t('convert.tab.from')}
        </span>
      </div>
      <fieldset className="cv-body" disabled={job.running}>
        <div className="cv-section">
          <span className="cv-heading" id={ids.source}>
            {t('convert.source')}
          </span>
          <div className="cv-source" aria-labelledby={ids.source}>
            <span className="cv-source-name" data-testid="convert-source" dir="auto">
              {source ? source.name : t('convert.noDocument')}
            </span>
            <button type="button" className="ws-btn" data-testid="convert-choose" onClick={() => fileInput.current?.click()}>
              {t('convert.choosePdf')}
            </button>
            <input
              ref={fileInput}
              type="file"
              accept="application/pdf,.pdf"
              hidden
              data-testid="convert-file"
              onChange={(e) => {
                void choosePdf(e.target.files?.[0]);
                e.target.value = '';
              }}
            />
          </div>
          {locked && (
            <form
              className="cv-unlock"
              data-testid="convert-unlock"
              onSubmit={(e) => {
                e.preventDefault();
                if (passwordText) void openPicked(locked.bytes, locked.name, passwordText);
              }}
            >
              <span className="cv-hint">{t('convert.locked', { name: locked.name })}</span>
              <input
                type="password"
                className="cv-password"
                aria-label={t('doc.password')}
                aria-invalid={locked.incorrect}
                autoFocus
                value={passwordText}
                onChange={(e) => setPasswordText(e.target.value)}
              />
              <button type="submit" className="ws-btn" disabled={!passwordText}>
                {t('convert.unlock')}
              </button>
              {locked.incorrect && (
                <span className="cv-warning" role="alert">
                  {t('doc.wrongPassword')}
                </span>
              )}
            </form>
          )}
          {sourceError && (
            <p className="cv-warning" role="alert">
              {sourceError}
            </p>
          )}
        </div>

        <Choice
          name="cv-format"
          label={t('convert.format')}
          testId="convert-format"
          value={s.format}
          onChange={(v) => set('format', v)}
          options={CONVERT_FORMATS.map((key) => ({ key, label: t(`convert.format.${key}`) }))}
        />
        {formatOptions()}

        {s.format !== 'pdfa' && source && (
          <PageRangeControl value={range} onChange={setRange} pageCount={source.pageCount} currentPage={source.currentPage} disabled={job.running} />
        )}

        {offerSubfolder && (
          <OptionToggle
            testId="convert-subfolder"
            checked={subfolder}
            onChange={(v) => {
              setSubfolder(v);
              writeToolOption('outputSubfolder', v);
            }}
            label={t('convert.subfolder')}
          />
        )}

        {offerRecognition && (
          <div className="cv-section cv-recognize">
            <OptionToggle testId="convert-recognize" checked={recognize} onChange={setRecognize} label={t('convert.recognize')} description={t('convert.recognize.d', { n: scannedCount })} />
            {recognize && (
              <>
                <span className="cv-heading" id={ids.languages}>
                  {t('convert.languages')}
                </span>
                <div className="cv-chips" role="group" aria-labelledby={ids.languages}>
                  {OCR_LANGUAGES.map(({ code, label, tag }) => {
                    const on = languages.includes(code);
                    return (
                      <button
                        key={code}
                        type="button"
                        className={`cv-chip${on ? ' is-on' : ''}`}
                        aria-pressed={on}
                        data-testid="convert-language"
                        data-code={code}
                        lang={tag}
                        dir="auto"
                        onClick={() => setLanguages(on ? languages.filter((c) => c !== code) : [...languages, code])}
                      >
                        {label}
                      </button>
                    );
                  })}
                </div>
              </>
            )}
          </div>
        )}
      </fieldset>
      <JobProgress runner={runner} />
    </ToolSheet>
  );
}

function ResolutionSelect({ value, onChange }: { value: number; onChange: (v: number) => void }) {
  const t = useT();
  const id = useId();
  return (
    <div className="cv-section">
      <label className="cv-heading" htmlFor={id}>
        {t('convert.resolution')}
      </label>
      <select id={id} className="cv-select" data-testid="convert-dpi" value={value} onChange={(e) => onChange(Number(e.target.value))}>
        {RESOLUTIONS.map((dpi) => (
          <option key={dpi} value={dpi}>
            {t('convert.dpi', { n: dpi })}
          </option>
        ))}
      </select>
    </div>
  );
}

function QualitySlider({ id, value, onChange }: { id: string; value: number; onChange: (v: number) => void }) {
  const t = useT();
  return (
    <div className="cv-section">
      <label className="cv-heading" htmlFor={id}>
        {t('convert.quality')} · <span dir="ltr">{value}%</span>
      </label>
      <input id={id} type="range" min={30} max={100} step={1} dir="ltr" data-testid="convert-quality" value={value} onChange={(e) => onChange(Number(e.target.value))} />
    </div>
  );
}
