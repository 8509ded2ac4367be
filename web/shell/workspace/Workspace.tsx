/** The window's workspace: layout, global keyboard and drop handling, appearance, dialogs and toasts. */
import { useEffect, useRef } from 'react';
import { openDropped, openFiles } from '../session/open';
import { releaseSessions } from '../session/session';
import { useDocument } from '../documents/useDocument';
import { useAppStore } from '../state/store';
import { useActiveTabFrame } from '../state/selectors';
import type { TabRecord } from '../state/types';
import { installCleanup } from '../storage/cleanup';
import { installDraftFlush } from '../storage/drafts';
import { bindingFor, runCommand, shortcutTable } from './commands';
import { bannersOf, bodyOf, extensionsVersion, sheetOf, useExtensions } from './extensions';
import { modeAvailable, modeBody, modeOf } from './modeRegistry';
import { handleShortcut, type Binding } from './shortcuts';
import { applyAppearance } from './theme';
import { CloseConfirmDialog, GroupNameDialog, SettingsDialog, Toasts } from './ui/Dialogs';
import { HomeScreen } from './ui/Home';
import { AreaBoundary } from './ui/AreaBoundary';
import { SidePanel } from './ui/SidePanel';
import { ToolBar } from './ui/ModeBar';
import { Palette } from './ui/Palette';
import { Sidebar } from './ui/Sidebar';
import { TabStrip } from './ui/TabStrip';
import { TitleBar } from './ui/TitleBar';
import { isMac } from './ui/hooks';

const hasFiles = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? []).includes('Files');

function useAppearance(): void {
  const theme = useAppStore((s) => s.theme);
  const accent = useAppStore((s) => s.accent);
  const reduceTransparency = useAppStore((s) => s.reduceTransparency);
  useEffect(() => applyAppearance({ theme, accent, reduceTransparency }), [theme, accent, reduceTransparency]);
}

/** Shortcuts, window-wide file dropping, and the clean-up of data no tab or recent file refers to. */
function useWindowHandlers(): void {
  useEffect(() => {
    const setUi = useAppStore.getState().setUi;
    // The table is rebuilt only after a feature plugged in or out.
    let table: ReadonlyMap<string, readonly Binding[]> = new Map();
    let tableVersion = -1;
    const lookup = (name: string) => {
      if (tableVersion !== extensionsVersion()) {
        table = shortcutTable();
        tableVersion = extensionsVersion();
      }
      return bindingFor(table, name);
    };
    const keydown = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.isComposing) return;
      handleShortcut(e, isMac(), lookup, (b) => runCommand(b.command, b.arg));
    };
    const dragover = (e: DragEvent) => {
      if (!hasFiles(e)) return;
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
      if (!useAppStore.getState().dragging) setUi({ dragging: true });
    };
    const dragleave = (e: DragEvent) => {
      if (e.relatedTarget === null) setUi({ dragging: false });
    };
    const drop = (e: DragEvent) => {
      if (!hasFiles(e)) return;
      e.preventDefault();
      setUi({ dragging: false });
      if (e.dataTransfer) void openDropped(e.dataTransfer);
    };
    window.addEventListener('keydown', keydown);
    window.addEventListener('dragenter', dragover);
    window.addEventListener('dragover', dragover);
    window.addEventListener('dragleave', dragleave);
    window.addEventListener('drop', drop);
    const uninstallCleanup = installCleanup(useAppStore, (shown) => {
      releaseSessions(shown);
      const s = useAppStore.getState();
      if (s.readingAloudTabId && !s.tabs.some((t) => t.id === s.readingAloudTabId)) setUi({ readingAloudTabId: null });
    });
    // Drafts still waiting for their delay are written when the window goes away.
    const uninstallDraftFlush = installDraftFlush();
    return () => {
      uninstallDraftFlush();
      window.removeEventListener('keydown', keydown);
      window.removeEventListener('dragenter', dragover);
      window.removeEventListener('dragover', dragover);
      window.removeEventListener('dragleave', dragleave);
      window.removeEventListener('drop', drop);
      uninstallCleanup();
    };
  }, []);
}

/** Tells a mode that wants to know when a tab in it has its document open (comment mode imports annotations). */
function useModeDocumentReady(tab: TabRecord | null): void {
  const mode = tab && modeAvailable(tab.mode) ? modeOf(tab.mode) : undefined;
  const onReady = mode?.onDocumentReady;
  // Only such a mode subscribes to the document's state: the area does not re-render on every commit.
  const entry = useDocument(onReady ? tab?.fileId : null);
  const ready = entry.state === 'ready';
  const tabRef = useRef(tab);
  useEffect(() => {
    tabRef.current = tab;
  });
  const tabId = tab?.id;
  const fileId = tab?.fileId;
  useEffect(() => {
    if (ready && onReady && fileId && tabRef.current) onReady(tabRef.current);
  }, [ready, onReady, tabId, fileId]);
}

function DocumentArea() {
  useExtensions();
  const tab = useActiveTabFrame();
  useModeDocumentReady(tab);
  if (!tab)
    return (
      <AreaBoundary area="home">
        <HomeScreen />
      </AreaBoundary>
    );
  // A mode's own body replaces the page view; modes not built show the page view.
  const Body = modeBody(tab.mode) ?? bodyOf('page');
  return (
    <div className="ws-document" data-testid="document" data-mode={tab.mode}>
      <ToolBar tab={tab} />
      {bannersOf().map(([name, Banner]) => (
        <Banner key={name} tab={tab} />
      ))}
      <div className="ws-document-body" role="region" aria-label={tab.title}>
        <AreaBoundary area="document" resetKey={`${tab.id}:${tab.mode}`}>
          {Body && <Body key={tab.id} tab={tab} />}
        </AreaBoundary>
      </div>
    </div>
  );
}

function Sheets() {
  useExtensions();
  const toolSheet = useAppStore((s) => s.toolSheet);
  const designSheet = useAppStore((s) => s.designSheet);
  const setUi = useAppStore((s) => s.setUi);
  const Tool = sheetOf(toolSheet);
  const Design = sheetOf(designSheet);
  return (
    <>
      {Tool && <Tool onClose={() => setUi({ toolSheet: null, batchAction: null })} />}
      {Design && <Design onClose={() => setUi({ designSheet: null })} />}
    </>
  );
}

export function Workspace() {
  const tab = useActiveTabFrame();
  useAppearance();
  useWindowHandlers();
  return (
    <div className="ws-window" data-testid="workspace">
      <Sidebar tab={tab} />
      <div className="ws-main">
        <TitleBar tab={tab} />
        <TabStrip />
        <div className="ws-content">
          <main className="ws-center">
            <DocumentArea />
          </main>
          {tab && (
            <AreaBoundary area="inspector" resetKey={`${tab.id}:${tab.mode}`}>
              <SidePanel tab={tab} />
            </AreaBoundary>
          )}
        </div>
      </div>
      <input
        id="pagora-file-input"
        type="file"
        accept="application/pdf,.pdf"
        multiple
        hidden
        onChange={(e) => {
          const files = Array.from(e.currentTarget.files ?? []);
          e.currentTarget.value = '';
          openFiles(files);
        }}
      />
      <Sheets />
      <Palette />
      <SettingsDialog />
      <GroupNameDialog />
      <CloseConfirmDialog />
      <Toasts />
    </div>
  );
}
