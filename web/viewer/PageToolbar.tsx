/** The floating page toolbar: previous/next, the page field, zoom out/in, the zoom menu and the fit toggles. */
import { useEffect, useRef, useState } from 'react';
import { useT } from '../shell/i18n';
import type { TabRecord } from '../shell/state/types';
import { MenuButton, type MenuEntry } from '../shell/workspace/ui/Menu';
import { hintOf, withHint } from '../shell/workspace/ui/hooks';
import { parsePageInput, ZOOM_STEPS } from './layout';
import { goToPage, nextPage, prevPage, setFit, setZoom, zoomIn, zoomOut } from './viewCommands';

export function PageToolbar({ tab, zoom, labels }: { tab: TabRecord; zoom: number; labels: string[] | null }) {
  const t = useT();
  const count = tab.pageCount ?? 0;
  const shown = labels?.[tab.page - 1] || String(tab.page);
  const [text, setText] = useState(shown);
  const field = useRef<HTMLInputElement>(null);
  const focused = useRef(false);
  useEffect(() => {
    if (!focused.current) setText(shown);
  }, [shown]);

  const submit = () => {
    const page = parsePageInput(text, count, labels);
    if (page !== null) goToPage(tab.id, page);
    else setText(shown);
    field.current?.blur();
  };

  // Pressed while the page is fitted this way; pressing it again leaves the fit.
  const fitToggle = (fit: 'width' | 'page', label: string, glyph: string) => (
    <button
      type="button"
      className="pv-tb-btn pv-tb-text"
      aria-pressed={tab.fit === fit}
      title={label}
      aria-label={label}
      onClick={() => setFit(tab.id, tab.fit === fit ? null : fit)}
      data-testid={`fit-${fit}`}
    >
      {glyph}
    </button>
  );

  const zoomEntries = (): MenuEntry[] => [
    { id: 'auto', label: t('view.autoFit'), checked: tab.fit === 'auto', onSelect: () => setFit(tab.id, 'auto') },
    { id: 'width', label: t('view.fitWidth'), checked: tab.fit === 'width', onSelect: () => setFit(tab.id, 'width') },
    { id: 'page', label: t('view.fitPage'), checked: tab.fit === 'page', onSelect: () => setFit(tab.id, 'page') },
    { id: 'actual', label: t('view.actualSize'), checked: !tab.fit && tab.zoom === 1, onSelect: () => setZoom(tab.id, 1) },
    { kind: 'separator', id: 'sep' },
    ...ZOOM_STEPS.map((step) => ({
      id: `z${step}`,
      label: `${Math.round(step * 100)}%`,
      checked: !tab.fit && Math.abs(tab.zoom - step) < 0.001,
      onSelect: () => setZoom(tab.id, step),
    })),
  ];

  return (
    <div className="pv-toolbar" role="toolbar" aria-label={t('view.goToPage')} data-testid="page-toolbar" dir="ltr">
      <button type="button" className="pv-tb-btn" aria-label={t('view.prevPage')} title={t('view.prevPage')} disabled={tab.page <= 1} onClick={() => prevPage(tab.id)} data-testid="prev-page">
        <Chevron dir="up" />
      </button>
      <input
        ref={field}
        className="pv-page-field"
        aria-label={t('view.page')}
        data-testid="page-field"
        value={text}
        inputMode="numeric"
        onFocus={(e) => {
          focused.current = true;
          e.currentTarget.select();
        }}
        onBlur={() => {
          focused.current = false;
          setText(shown);
        }}
        onChange={(e) => setText(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            submit();
          } else if (e.key === 'Escape') {
            setText(shown);
            field.current?.blur();
          }
        }}
        size={Math.max(2, String(count).length + 1)}
      />
      <span className="pv-of" data-testid="page-count">
        {t('view.of')} {count}
      </span>
      <button type="button" className="pv-tb-btn" aria-label={t('view.nextPage')} title={t('view.nextPage')} disabled={tab.page >= count} onClick={() => nextPage(tab.id)} data-testid="next-page">
        <Chevron dir="down" />
      </button>
      <span className="pv-tb-sep" />
      <button type="button" className="pv-tb-btn" aria-label={t('view.zoomOut')} title={withHint(t('view.zoomOut'), hintOf('zoom', 'out'))} onClick={() => zoomOut(tab.id)} data-testid="zoom-out">
        −
      </button>
      <MenuButton label={t('view.zoom')} entries={zoomEntries} className="pv-tb-btn pv-zoom" testId="zoom-menu">
        {Math.round(zoom * 100)}%
      </MenuButton>
      <button type="button" className="pv-tb-btn" aria-label={t('view.zoomIn')} title={withHint(t('view.zoomIn'), hintOf('zoom', 'in'))} onClick={() => zoomIn(tab.id)} data-testid="zoom-in">
        +
      </button>
      {fitToggle('width', t('view.fitWidth'), '↔')}
      {fitToggle('page', t('view.fitPage'), '⤢')}
    </div>
  );
}

function Chevron({ dir }: { dir: 'up' | 'down' }) {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="2.2" strokeLinecap="round">
      <path d={dir === 'up' ? 'M6 15l6-6 6 6' : 'M6 9l6 6 6-6'} />
    </svg>
  );
}


