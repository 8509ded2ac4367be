/** The window's workspace: layout, global keyboard and drop handling, appearance, dialogs and toasts. */
import { useEffect } from 'react';
import { openDropped, openFiles } from '../session/open';
import { ensureImported, releaseSessions } from '../session/session';
import { useDocument } from '../../engine/view/registry';
import { useAppStore } from '../state/store';
import { useActiveTabFrame } from '../state/selectors';
import { installCleanup } from '../storage/cleanup';
import { installDraftFlush } from '../storage/drafts';
import { runCommand } from './commands';
import { bodyOf, sheetOf, useExtensions } from './extensions';
import { handleShortcut } from './shortcuts';
import { applyAppearance } from './theme';
import { CloseConfirmDialog, GroupNameDialog, SettingsDialog, Toasts } from './ui/Dialogs';
import { HomeScreen } from './ui/Home';
import { Inspector } from './ui/DetailsPanel';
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
    const keydown = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.isComposing) return;
      handleShortcut(e, isMac(), (b) => runCommand(b.command, b.arg));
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

/** A tab in comment mode imports its document's own annotations once the document is open. */
function useCommentImport(fileId: string | null, mode: string | undefined): void {
  const entry = useDocument(mode === 'comment' ? fileId : null);
  useEffect(() => {
    if (mode === 'comment' && fileId && entry.state === 'ready') void ensureImported(fileId);
  }, [fileId, mode, entry.state]);
}

function DocumentArea() {
  useExtensions();
  const tab = useActiveTabFrame();
  useCommentImport(tab?.fileId ?? null, tab?.mode);
  if (!tab) return <HomeScreen />;
  const Body = (tab.mode === 'organize' ? bodyOf('organize') : undefined) ?? bodyOf('page');
  return (
    <div className="ws-document" data-testid="document" data-mode={tab.mode}>
      <ToolBar tab={tab} />
      <div className="ws-document-body" role="region" aria-label={tab.title}>
        {Body && <Body key={tab.id} tab={tab} />}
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
          {tab && <Inspector tab={tab} />}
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
