/** The command palette: actions, modes, page design, tools, appearance and language, filtered as you type. */
import { Command } from 'cmdk';
import { useEffect, useRef } from 'react';
import { setLanguage, useLanguage, useT } from '../../i18n';
import { useAppStore } from '../../state/store';
import { useExtensions } from '../extensions';
import { commandEnabled, runCommand, runTool } from '../commands';
import { ACCENTS, THEMES } from '../catalog';
import { homeTools, paletteToolGroups, toolAvailable, type Tool } from '../toolRegistry';
import { listModes, modeOf } from '../modeRegistry';
import type { CommandName } from '../extensions';
import { chooseTool, toolEnabled } from '../tools';
import { hintOf } from './hooks';
import { paletteScore } from '../paletteScore';

interface Item {
  id: string;
  label: string;
  hint?: string;
  /** The hint is a key chord, shown left to right whatever the interface direction. */
  shortcut?: boolean;
  keywords?: string[];
  disabled?: boolean;
  run: () => void;
}

interface Group {
  id: string;
  heading: string;
  items: Item[];
}

export function Palette() {
  const t = useT();
  const lang = useLanguage();
  useExtensions();
  const open = useAppStore((s) => s.paletteOpen);
  const activeId = useAppStore((s) => s.activeId);
  const theme = useAppStore((s) => s.theme);
  const accent = useAppStore((s) => s.accent);
  const setUi = useAppStore((s) => s.setUi);
  const setPref = useAppStore((s) => s.setPref);
  const previousFocus = useRef<Element | null>(null);

  useEffect(() => {
    if (open) previousFocus.current = document.activeElement;
  }, [open]);

  if (!open) return null;
  const close = () => {
    setUi({ paletteOpen: false });
    (previousFocus.current as HTMLElement | null)?.focus?.();
  };
  const hasTab = activeId !== null;
  const cmd = (id: CommandName, label: string, arg?: unknown): Item => ({
    id,
    label,
    hint: hintOf(id, arg),
    shortcut: true,
    disabled: !commandEnabled(id, arg),
    run: () => runCommand(id, arg),
  });
  const toolItem = (tool: Tool, prefix: string, hint?: string): Item => ({
    id: `${prefix}-${tool.id}`,
    label: t(tool.label),
    hint,
    disabled: !toolAvailable(tool, hasTab),
    run: () => runTool(tool.id),
  });

  const groups: Group[] = [
    {
      id: 'actions',
      heading: t('palette.actions'),
      items: [
        cmd('openFile', t('action.openFile')),
        cmd('newBlank', t('tab.blank')),
        cmd('newWindow', t('window.new')),
        cmd('goHome', t('action.goHome')),
        ...(hasTab ? [cmd('closeActive', t('tab.close'))] : []),
        cmd('toggleSidebar', t('action.toggleSidebar')),
        ...(hasTab ? [cmd('toggleInspector', t('action.toggleInspector'))] : []),
        cmd('openPrefs', t('action.preferences')),
      ],
    },
  ];
  if (hasTab) {
    groups.push(
      {
        id: 'modes',
        heading: t('palette.modes'),
        // Modes not built yet are listed, disabled, with the "later" hint instead of a shortcut.
        items: listModes().map((mode) => {
          const label = t(mode.label);
          const item = { ...cmd('setMode', t('palette.switchTo', { mode: label }), mode.id), id: `mode-${mode.id}` };
          return mode.available === false ? { ...item, hint: t('mode.later', { mode: label }), shortcut: false, disabled: true } : item;
        }),
      },
      // Groups of tools of their own ("Page Design"), after the modes.
      ...paletteToolGroups().map(({ group, heading, tools }) => ({
        id: group,
        heading: t(heading),
        items: tools.map((tool) => toolItem(tool, group)),
      })),
      {
        id: 'doc-actions',
        heading: t('palette.actions'),
        items: [
          cmd('save', t('action.save')),
          cmd('saveCopy', t('save.copy')),
          cmd('undo', t('action.undo')),
          cmd('redo', t('action.redo')),
          cmd('shareLink', t('share.title')),
          cmd('saveToCloud', t('cloud.saveTo')),
          cmd('requestSignatures', t('esign.request')),
        ],
      },
      {
        // Every command of the page view and find, so no control is out of the palette's reach.
        id: 'view',
        heading: t('palette.view'),
        items: [
          { ...cmd('zoom', t('view.zoomIn'), 'in'), id: 'zoom-in' },
          { ...cmd('zoom', t('view.zoomOut'), 'out'), id: 'zoom-out' },
          { ...cmd('zoom', t('view.actualSize'), 'actual'), id: 'zoom-actual' },
          { ...cmd('fit', t('view.autoFit'), 'auto'), id: 'fit-auto' },
          { ...cmd('fit', t('view.fitWidth'), 'width'), id: 'fit-width' },
          { ...cmd('fit', t('view.fitPage'), 'page'), id: 'fit-page' },
          cmd('prevPage', t('view.prevPage')),
          cmd('nextPage', t('view.nextPage')),
          cmd('firstPage', t('view.firstPage')),
          cmd('lastPage', t('view.lastPage')),
          cmd('rotateLeft', t('view.rotateLeft')),
          cmd('rotateRight', t('view.rotateRight')),
          { ...cmd('setSpread', t('view.singlePage'), 'single'), id: 'spread-single' },
          { ...cmd('setSpread', t('view.twoPages'), 'double'), id: 'spread-double' },
          cmd('toggleCover', t('view.cover')),
          cmd('find', t('pane.searchPlaceholder')),
          cmd('findNext', t('pane.nextResult')),
          cmd('findPrev', t('pane.prevResult')),
          cmd('slideshow', t('view.slideshow')),
          cmd('fullScreen', t('view.fullScreen')),
          cmd('toggleReadAloud', t('read.start')),
          cmd('properties', t('view.properties')),
        ],
      },
    );
    // The tools of the active tab's mode (Organize's Rotate, Comment's Highlight …).
    const tab = useAppStore.getState().tabs.find((x) => x.id === activeId);
    const mode = tab ? modeOf(tab.mode) : undefined;
    if (tab && mode && mode.tools.length > 0)
      groups.push({
        id: 'mode-tools',
        heading: t(mode.label),
        items: mode.tools.map((tool) => ({
          id: `tool-${mode.id}-${tool.id}`,
          label: t(`t.${tool.id}`),
          keywords: [tool.id],
          disabled: !toolEnabled(tab, tool),
          run: () => chooseTool(tool.id),
        })),
      });
  }
  groups.push(
    { id: 'account', heading: t('acct.title'), items: [cmd('openAccount', t('acct.center'))] },
    {
      id: 'tools',
      heading: t('palette.tools'),
      items: homeTools().map((tool) => toolItem(tool, 'tool', t(tool.description))),
    },
    {
      id: 'appearance',
      heading: t('palette.appearance'),
      items: [
        ...THEMES.map((name) => ({
          id: `theme-${name}`,
          label: `${t('prefs.theme')}: ${t(`prefs.${name}`)}`,
          hint: theme === name ? '✓' : undefined,
          run: () => setPref('theme', name),
        })),
        ...ACCENTS.map((name) => ({
          id: `accent-${name}`,
          label: `${t('prefs.accent')}: ${t(`accent.${name}`)}`,
          hint: accent === name ? '✓' : undefined,
          run: () => setPref('accent', name),
        })),
      ],
    },
    {
      id: 'language',
      heading: t('palette.language'),
      items: (['en', 'ar'] as const).map((code) => ({
        id: `lang-${code}`,
        label: code === 'en' ? 'English' : 'العربية',
        hint: lang === code ? '✓' : undefined,
        keywords: ['language', 'لغة', 'arabic', 'english', t('palette.language')],
        run: () => setLanguage(code),
      })),
    },
  );

  return (
    <div className="ws-overlay" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <Command
        className="ws-palette"
        label={t('action.commandPalette')}
        loop
        data-testid="palette"
        filter={(value, search, keywords) => paletteScore(value, search, keywords)}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            close();
          }
        }}
      >
        <Command.Input autoFocus className="ws-palette-input" placeholder={t('palette.placeholder')} />
        <Command.List className="ws-palette-list">
          <Command.Empty className="ws-palette-empty">{t('palette.empty')}</Command.Empty>
          {groups.map((group) => (
            <Command.Group key={group.id} value={group.id} heading={group.heading}>
              {group.items.map((item) => (
                <Command.Item
                  key={item.id}
                  value={`${item.id} ${item.label}`}
                  keywords={item.keywords}
                  disabled={item.disabled}
                  data-id={item.id}
                  onSelect={() => {
                    close();
                    item.run();
                  }}
                >
                  <span className="ws-palette-label">{item.label}</span>
                  {item.hint &&
                    (item.shortcut ? (
                      <kbd className="ws-palette-hint ws-palette-key" dir="ltr">
                        {item.hint}
                      </kbd>
                    ) : (
                      <span className="ws-palette-hint">{item.hint}</span>
                    ))}
                </Command.Item>
              ))}
            </Command.Group>
          ))}
        </Command.List>
      </Command>
    </div>
  );
}
