/** The mode switcher of the title bar and the tool bar of the active mode. */
import { useLayoutEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { useT } from '../../i18n';
import { useAppStore } from '../../state/store';
import type { TabRecord } from '../../state/types';
import { chooseTool, setMode } from '../actions';
import { sheetOf, useExtensions } from '../extensions';
import { MODE_IDS, MODE_TOOLS } from '../registry';
import { Icon } from './icons';
import { hintOf } from './hooks';
import { labelsFit } from '../modeLabels';

export function ModeSwitcher({ tab }: { tab: TabRecord }) {
  const t = useT();
  const wanted = useAppStore((s) => s.showModeLabels);
  const bar = useRef<HTMLDivElement>(null);
  const [hiddenBelow, setHiddenBelow] = useState<number | null>(null);
  const showLabels = wanted && hiddenBelow === null;

  useLayoutEffect(() => {
    const el = bar.current;
    const room = el?.parentElement;
    if (!el || !room || !wanted) return;
    // The bar may use all of the title bar's centre; labels hide when they would overflow it. Checked
    // when the resize observer reports (after layout, before paint; also right after observing), so
    // showing the bar forces no layout of its own.
    const check = () => {
      const width = room.clientWidth;
      const contentWidth = hiddenBelow === null ? el.scrollWidth : 0;
      const next = labelsFit({ hiddenBelow }, { width, contentWidth }, hiddenBelow === null);
      if (next !== hiddenBelow) flushSync(() => setHiddenBelow(next));
    };
    const observer = new ResizeObserver(check);
    observer.observe(room);
    observer.observe(el);
    return () => observer.disconnect();
  }, [wanted, hiddenBelow]);

  return (
    <div
      ref={bar}
      className={`ws-modes${showLabels ? '' : ' no-labels'}`}
      role="radiogroup"
      aria-label={t('mode.switcher')}
      data-testid="mode-switcher"
      onKeyDown={(e) => {
        const rtl = document.documentElement.dir === 'rtl';
        const forward = rtl ? 'ArrowLeft' : 'ArrowRight';
        const back = rtl ? 'ArrowRight' : 'ArrowLeft';
        if (e.key !== forward && e.key !== back) return;
        e.preventDefault();
        const i = MODE_IDS.indexOf(tab.mode);
        const next = MODE_IDS[(i + (e.key === forward ? 1 : -1) + MODE_IDS.length) % MODE_IDS.length];
        setMode(next);
        (e.currentTarget.querySelector(`[data-mode="${next}"]`) as HTMLElement | null)?.focus();
      }}
    >
      {MODE_IDS.map((mode) => {
        const label = t(`mode.${mode}`);
        return (
          <button
            key={mode}
            type="button"
            role="radio"
            aria-checked={tab.mode === mode}
            tabIndex={tab.mode === mode ? 0 : -1}
            data-mode={mode}
            className="ws-mode"
            aria-label={label}
            title={`${label} (${hintOf('setMode', mode)})`}
            onClick={() => setMode(mode)}
          >
            <Icon name={mode} />
            {showLabels && <span className="ws-mode-label">{label}</span>}
          </button>
        );
      })}
    </div>
  );
}

export function ToolBar({ tab }: { tab: TabRecord }) {
  const t = useT();
  useExtensions();
  const tools = MODE_TOOLS[tab.mode];
  return (
    <div className="ws-toolbar" role="toolbar" aria-label={t(`mode.${tab.mode}`)} data-testid="tool-bar">
      {tools.map((tool) => {
        const unavailable = tool.action !== undefined && !sheetOf(tool.action);
        return (
          <button
            key={tool.id}
            type="button"
            className="ws-tool"
            aria-pressed={tool.action ? undefined : tab.tool === tool.id}
            data-tool={tool.id}
            disabled={unavailable}
            title={unavailable ? t('tool.comingSoon') : undefined}
            onClick={() => chooseTool(tool.id)}
          >
            {t(`t.${tool.id}`)}
          </button>
        );
      })}
    </div>
  );
}
