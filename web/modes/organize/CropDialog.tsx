/** "Crop Pages": margins in millimetres, the pages they apply to, and a preview of the first of them. */
import { useEffect, useState } from 'react';
import { MM } from '../../engine/core';
import type { DocumentView } from '../../engine/view/DocumentView';
import { useT } from '../../shell/i18n';
import { ToolSheet } from '../../shell/workspace/ui/Dialog';
import { Segmented } from '../../shell/workspace/ui/Segmented';
import { displayedMargins, marginValue, type Margins } from './cropPreview';

const SIDES = ['top', 'bottom', 'left', 'right'] as const;
const PREVIEW_RENDER = 310;
const PREVIEW_WIDTH = 220;
const DEFAULT_MM = '10';

export function CropDialog({
  doc,
  pageCount,
  selection,
  scope,
  onScope,
  labelOf,
  onApply,
  onClose,
}: {
  doc: DocumentView;
  pageCount: number;
  selection: number[];
  scope: 'selected' | 'all';
  onScope: (scope: 'selected' | 'all') => void;
  labelOf: (page: number) => string;
  onApply: (pages: number[], mm: Margins) => Promise<boolean>;
  onClose: () => void;
}) {
  const t = useT();
  const [fields, setFields] = useState<Record<(typeof SIDES)[number], string>>({ top: DEFAULT_MM, bottom: DEFAULT_MM, left: DEFAULT_MM, right: DEFAULT_MM });
  const [busy, setBusy] = useState(false);
  const all = Array.from({ length: pageCount }, (_, i) => i + 1);
  const pages = selection.length && scope === 'selected' ? selection : all;
  const mm: Margins = { top: marginValue(fields.top), right: marginValue(fields.right), bottom: marginValue(fields.bottom), left: marginValue(fields.left) };
  const first = pages[0] ?? 1;

  const apply = async () => {
    setBusy(true);
    const ok = await onApply(pages, mm);
    setBusy(false);
    if (ok) onClose();
  };

  return (
    <ToolSheet
      title={t('organize.crop.title')}
      onCancel={onClose}
      testId="crop-dialog"
      className="og-dialog"
      cancel={t('organize.cancel')}
      actions={[{ label: t('organize.crop.apply'), disabled: busy, onClick: () => void apply() }]}
    >
      <div className="og-crop">
        <div className="og-crop-fields">
          {SIDES.map((side) => (
            <label key={side} className="ws-field og-crop-field">
              <span className="ws-field-label">{t(`organize.crop.${side}`)}</span>
              <span className="og-unit-input">
                <input
                  className="ws-input"
                  type="number"
                  min={0}
                  step="any"
                  inputMode="decimal"
                  dir="ltr"
                  value={fields[side]}
                  data-testid={`crop-${side}`}
                  onChange={(e) => {
                    const value = e.currentTarget.value;
                    setFields((f) => ({ ...f, [side]: value }));
                  }}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter' && !busy) void apply();
                  }}
                />
                <span className="og-unit">{t('organize.crop.mm')}</span>
              </span>
            </label>
          ))}
          {selection.length > 0 && (
            <div className="ws-field">
              <span className="ws-field-label">{t('organize.crop.applyTo')}</span>
              <Segmented
                value={scope}
                options={[
                  { value: 'selected', label: t('organize.crop.selected') },
                  { value: 'all', label: t('organize.crop.all') },
                ]}
                onChange={onScope}
                label={t('organize.crop.applyTo')}
                testId="crop-scope"
              />
            </div>
          )}
          <p className="og-note" data-testid="crop-affected">
            {t('organize.crop.affected', { n: pages.length })}
          </p>
        </div>
        <CropPreview doc={doc} page={first} label={labelOf(first)} mm={mm} />
      </div>
    </ToolSheet>
  );
}

/** The page with everything outside the crop rectangle darkened. */
function CropPreview({ doc, page, label, mm }: { doc: DocumentView; page: number; label: string; mm: Margins }) {
  const t = useT();
  const [src, setSrc] = useState<string | null>(null);
  const [shape, setShape] = useState<{ width: number; height: number; rotation: number } | null>(null);
  useEffect(() => {
    let cancelled = false;
    setSrc(null);
    (async () => {
      const [size, proxy] = await Promise.all([doc.pageSize(page), doc.getPage(page)]);
      if (!cancelled) setShape({ ...size, rotation: proxy.rotate });
      const url = await doc.thumbnail(page, PREVIEW_RENDER);
      if (!cancelled) setSrc(url);
    })().catch(() => undefined);
    return () => {
      cancelled = true;
    };
  }, [doc, page]);
  if (!shape) return <div className="og-crop-preview" style={{ width: PREVIEW_WIDTH, height: PREVIEW_WIDTH * 1.3 }} />;
  const scale = PREVIEW_WIDTH / shape.width;
  const m = displayedMargins({ top: mm.top * MM, right: mm.right * MM, bottom: mm.bottom * MM, left: mm.left * MM }, shape.rotation);
  const box = {
    left: m.left * scale,
    top: m.top * scale,
    width: Math.max(0, (shape.width - m.left - m.right) * scale),
    height: Math.max(0, (shape.height - m.top - m.bottom) * scale),
  };
  return (
    <div
      className="og-crop-preview"
      dir="ltr"
      role="img"
      aria-label={t('organize.crop.preview', { label })}
      data-testid="crop-preview"
      style={{ width: PREVIEW_WIDTH, height: shape.height * scale }}
    >
      {src && <img src={src} alt="" width={PREVIEW_WIDTH} />}
      <div className="og-crop-rect" style={box} />
    </div>
  );
}
