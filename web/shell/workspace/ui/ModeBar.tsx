/** The mode switcher of the title bar and the tool bar of the active mode. */
import { useCallback, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import { flushSync } from 'react-dom';
import { useT } from '../../i18n';
import { useAppStore } from '../../state/store';
import type { TabRecord } from '../../state/types';
import { setMode } from '../actions';
import { subscribeCommand } from '../commands';
import { useExtensions } from '../extensions';
import { labelsFit } from '../modeLabels';
import { listModes, modeAvailable, modeOf, type ModeTool } from '../modeRegistry';
import { chooseTool, toolEnabled } from '../tools';
import { Icon } from './icons';
import { hintOf, withHint } from './hooks';

export function ModeSwitcher({ tab }: { tab: TabRecord }) {
  const t = useT();
  useExtensions();
  const modes = listModes();
  const built = modes.filter((m) => m.available !== false).map((m) => m.id);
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
    // The document title beside the bar gives way to the labels down to its minimum width, so the
    // room the labels have counts what the title could still give up.
    const title = room.parentElement?.querySelector<HTMLElement>('.ws-titlebar-start') ?? null;
    const check = () => {
      const slack = title ? Math.max(0, title.offsetWidth - (parseFloat(getComputedStyle(title).minWidth) || 0)) : 0;
      const width = room.clientWidth + (hiddenBelow === null ? 0 : slack);
      const contentWidth = hiddenBelow === null ? el.scrollWidth : 0;
      const next = labelsFit({ hiddenBelow }, { width, contentWidth }, hiddenBelow === null);
      if (next !== hiddenBelow) flushSync(() => setHiddenBelow(next));
    };
    const observer = new ResizeObserver(check);
    observer.observe(room);
    observer.observe(el);
    if (title) observer.observe(title);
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
        // Arrow keys move between the built modes only.
        if (built.length === 0) return;
        const i = built.indexOf(tab.mode);
        const next = built[(i + (e.key === forward ? 1 : -1) + built.length) % built.length];
        setMode(next);
        (e.currentTarget.querySelector(`[data-mode="${next}"]`) as HTMLElement | null)?.focus();
      }}
    >
      {modes.map((mode) => {
        const label = t(mode.label);
        const available = mode.available !== false;
        const hint = hintOf('setMode', mode.id);
        const title = available ? withHint(label, hint) : t('mode.later', { mode: label });
        // The checked mode is the tab stop; a tab left in a mode that is not built keeps it on the first built one.
        const stop = tab.mode === mode.id || (!modeAvailable(tab.mode) && mode.id === built[0]);
        return (
          <button
            key={mode.id}
            type="button"
            role="radio"
            aria-checked={tab.mode === mode.id}
            tabIndex={stop ? 0 : -1}
            data-mode={mode.id}
            className="ws-mode"
            aria-label={label}
            title={title}
            disabled={!available}
            onClick={() => setMode(mode.id)}
          >
            <Icon name={mode.icon} />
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
  const mode = modeOf(tab.mode);
  const tools = mode?.tools ?? [];
  return (
    <div className="ws-toolbar" role="toolbar" aria-label={mode ? t(mode.label) : undefined} data-testid="tool-bar">
      {tools.map((tool) => (
        <ToolButton key={tool.id} tab={tab} tool={tool} />
      ))}
    </div>
  );
}

/** Re-renders when what a tool's command reads (a selection, say) changes. */
function useToolEnabled(tab: TabRecord, tool: ModeTool): boolean {
  const command = tool.action && 'command' in tool.action ? tool.action.command : null;
  useAppStore((s) => s.activeId);
  const subscribe = useCallback(
    (listener: () => void) => (command ? subscribeCommand(command, listener) : () => undefined),
    [command],
  );
  return useSyncExternalStore(subscribe, () => toolEnabled(tab, tool));
}

function ToolButton({ tab, tool }: { tab: TabRecord; tool: ModeTool }) {
  const t = useT();
  const enabled = useToolEnabled(tab, tool);
  const selectable = tool.action === undefined;
  const later = !modeAvailable(tab.mode) || (tool.action !== undefined && 'sheet' in tool.action && !enabled);
  return (
    <button
      type="button"
      className="ws-tool"
      aria-pressed={selectable ? tab.tool === tool.id : undefined}
      data-tool={tool.id}
      disabled={!enabled}
      title={later ? t('tool.comingSoon') : undefined}
      onClick={() => chooseTool(tool.id)}
    >
      {t(`t.${tool.id}`)}
    </button>
  );
}
