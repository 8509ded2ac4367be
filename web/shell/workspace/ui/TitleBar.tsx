/** The title bar: sidebar toggle and title, the mode switcher or the search field, and the actions. */
import { startWindowDrag, titleBarStyle, windowControl } from '../../../platform/hostBridge';
import { formatBytes, useLanguage, useT } from '../../i18n';
import { HistoryButtons } from '../../session/ui';
import { useAppStore } from '../../state/store';
import type { TabRecord } from '../../state/types';
import { sheetOf, useExtensions } from '../extensions';
import { commandEnabled, openTool, runCommand, runTool } from '../commands';
import { menuTools, titleBarTools, toolAvailable } from '../toolRegistry';
import type { CommandName } from '../extensions';
import { Icon } from './icons';
import { MenuButton, type MenuEntry } from './Menu';
import { ModeSwitcher } from './ModeBar';
import { shownSection } from './Home';
import { hintOf, withHint } from './hooks';

/** An icon button that runs a command; `pressed` makes it a toggle that shows its state. */
function CommandButton({ command, label, icon, testId, arg, pressed }: {
  command: CommandName;
  label: string;
  icon: string;
  testId?: string;
  arg?: unknown;
  pressed?: boolean;
}) {
  useExtensions();
  useAppStore((s) => s.activeId);
  const hint = hintOf(command, arg);
  return (
    <button
      type="button"
      className="ws-icon-btn"
      aria-label={label}
      title={withHint(label, hint)}
      aria-pressed={pressed}
      data-testid={testId}
      disabled={!commandEnabled(command)}
      onClick={() => runCommand(command, arg)}
    >
      <Icon name={icon} />
    </button>
  );
}

function DocumentActions({ tab }: { tab: TabRecord }) {
  const t = useT();
  useExtensions();
  const inspectorOpen = useAppStore((s) => s.inspectorOpen);
  const cmdEntry = (command: CommandName, label: string, arg?: unknown): MenuEntry => ({
    id: command,
    label,
    hint: hintOf(command, arg),
    disabled: !commandEnabled(command),
    onSelect: () => runCommand(command, arg),
  });
  const sheetEntry = (sheet: string, label: string): MenuEntry => ({
    id: sheet,
    label,
    disabled: !sheetOf(sheet),
    onSelect: () => openTool(sheet),
  });
  return (
    <div className="ws-titlebar-actions">
      <HistoryButtons fileId={tab.fileId} />
      <span className="ws-sep" />
      <CommandButton command="zoom" arg="out" label={t('view.zoomOut')} icon="minimize" />
      <CommandButton command="zoom" arg="in" label={t('view.zoomIn')} icon="plus" />
      <MenuButton
        label={t('tools.menu')}
        className="ws-icon-btn"
        testId="tools-menu"
        entries={() =>
          menuTools().map((tool) => ({
            id: tool.id,
            label: `${t(tool.label)}…`,
            disabled: !toolAvailable(tool, true),
            onSelect: () => runTool(tool.id),
          }))
        }
      >
        <Icon name="tools" />
      </MenuButton>
      <MenuButton
        label={t('action.share')}
        className="ws-icon-btn"
        testId="share-menu"
        entries={() => [
          cmdEntry('shareLink', `${t('share.title')}…`),
          cmdEntry('saveToCloud', t('cloud.saveTo')),
          cmdEntry('requestSignatures', `${t('esign.request')}…`),
          cmdEntry('saveCopy', t('save.copy')),
          sheetEntry('exportAs', t('tools.exportAs')),
        ]}
      >
        <Icon name="share" />
      </MenuButton>
      <TitleBarTools tab={tab} />
      <CommandButton command="toggleInspector" label={t('action.toggleInspector')} icon="inspector" testId="toggle-inspector" pressed={inspectorOpen} />
    </div>
  );
}

/** The title-bar buttons of tools (the AI button): pressed while the tab is in the tool's mode. */
function TitleBarTools({ tab }: { tab: TabRecord | null }) {
  const t = useT();
  useExtensions();
  return (
    <>
      {titleBarTools().map((tool) => {
        const available = toolAvailable(tool, tab !== null);
        const label = t(tool.titleBar?.label ?? tool.label);
        const mode = tool.opens && 'mode' in tool.opens ? tool.opens.mode : undefined;
        return (
          <button
            key={tool.id}
            type="button"
            className="ws-icon-btn"
            aria-label={label}
            title={available ? label : t('tool.comingSoon')}
            aria-pressed={tab && mode !== undefined ? tab.mode === mode : undefined}
            disabled={!available}
            data-tool={tool.id}
            onClick={() => runTool(tool.id)}
          >
            <Icon name={tool.icon} />
          </button>
        );
      })}
    </>
  );
}

function HomeActions() {
  const t = useT();
  useExtensions();
  return (
    <div className="ws-titlebar-actions">
      <TitleBarTools tab={null} />
      <CommandButton command="openPrefs" label={t('prefs.title')} icon="gear" testId="open-settings" />
      <CommandButton command="openAccount" label={t('acct.center')} icon="user" />
      <button type="button" className="ws-btn ws-btn-primary" data-testid="open-file" onClick={() => runCommand('openFile')}>
        {t('action.openFile')}
      </button>
    </div>
  );
}

function WindowButtons() {
  const t = useT();
  return (
    <div className="ws-window-buttons">
      <button type="button" className="ws-icon-btn" aria-label={t('window.minimize')} onClick={() => windowControl('minimize')}>
        <Icon name="minimize" />
      </button>
      <button type="button" className="ws-icon-btn" aria-label={t('window.maximize')} onClick={() => windowControl('maximize')}>
        <Icon name="maximize" />
      </button>
      <button type="button" className="ws-icon-btn ws-window-close" aria-label={t('window.close')} onClick={() => windowControl('close')}>
        <Icon name="close" />
      </button>
    </div>
  );
}

export function TitleBar({ tab }: { tab: TabRecord | null }) {
  const t = useT();
  const lang = useLanguage();
  useExtensions();
  const section = shownSection(useAppStore((s) => s.homeSection));
  const sidebarOpen = useAppStore((s) => s.sidebarOpen);
  const setUi = useAppStore((s) => s.setUi);
  const custom = titleBarStyle() === 'windows-custom';
  const sectionTitle = section === 'agreements' ? t('esign.agreements') : t(`home.${section}`);
  const pages = tab?.pageCount != null ? (tab.pageCount === 1 ? t('unit.page') : t('unit.pages', { n: tab.pageCount })) : null;
  return (
    <header
      className="ws-titlebar"
      data-testid="title-bar"
      onMouseDown={(e) => {
        if (custom && e.button === 0 && e.target === e.currentTarget) startWindowDrag();
      }}
    >
      <div className="ws-titlebar-start">
        <CommandButton command="toggleSidebar" label={t('action.toggleSidebar')} icon="sidebar" testId="toggle-sidebar" pressed={sidebarOpen} />
        {tab ? (
          <div className="ws-doc-title">
            <span className="ws-doc-name" title={tab.title} data-testid="doc-title">
              <bdi>{tab.title}</bdi>
            </span>
            <span className="ws-doc-meta">
              {pages && <>{pages} · </>}
              <bdi>{tab.fileSize != null ? formatBytes(tab.fileSize, lang) : t('tab.blank')}</bdi>
            </span>
          </div>
        ) : (
          <h1 className="ws-section-title">{sectionTitle}</h1>
        )}
      </div>
      <div className="ws-titlebar-center">
        {tab ? (
          <ModeSwitcher tab={tab} />
        ) : (
          <button type="button" className="ws-search-field" data-testid="home-search" onClick={() => setUi({ paletteOpen: true })}>
            <Icon name="search" />
            <span>{t('palette.placeholder')}</span>
            <kbd>{hintOf('openPalette')}</kbd>
          </button>
        )}
      </div>
      {tab ? <DocumentActions tab={tab} /> : <HomeActions />}
      {custom && <WindowButtons />}
    </header>
  );
}
