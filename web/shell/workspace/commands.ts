/**
 * The workspace commands of a window, bound to shortcuts, menus, the palette and buttons.
 * Commands that concern the active tab do nothing without one. A command whose feature has not
 * been provided yet is unavailable: menus and the palette show it disabled and its shortcut does
 * nothing.
 */
import { openNewWindow } from '../../platform/hostBridge';
import { t } from '../i18n';
import * as docs from '../session/commands';
import { pickAndOpen } from '../session/open';
import { useAppStore } from '../state/store';
import type { ModeId } from '../state/types';
import { activateTab, activeTab, setMode } from './actions';
import { providedCommand, sheetOf } from './extensions';
import { HOME_TOOLS, isMode, type HomeTool } from './registry';
import type { CommandName } from './shortcuts';

const ui = () => useAppStore.getState();

/** Whether a document tab (a tab with a file) is active. */
function hasDocument(): boolean {
  return activeTab()?.fileId != null;
}

function openPickerWithHint(): void {
  ui().showToast(t('home.dropTitle'));
  void pickAndOpen();
}

/** Whether a sheet-opening tool can run: its sheet (or dialog) is provided. */
export function homeToolAvailable(tool: HomeTool): boolean {
  if (tool.sheet) return sheetOf(tool.sheet) !== undefined;
  if (tool.mode === 'ai') return true;
  return true;
}

export function runHomeTool(id: string): void {
  const tool = HOME_TOOLS.find((h) => h.id === id);
  if (!tool) return;
  if (tool.sheet) {
    if (!homeToolAvailable(tool)) return;
    if (tool.needsDocument && !hasDocument()) return openPickerWithHint();
    openTool(tool.sheet, tool.batchAction ?? null);
    return;
  }
  if (tool.mode) {
    if (tool.mode === 'ai' && !activeTab()) {
      if (sheetOf('aiWorkspace')) ui().setUi({ toolSheet: 'aiWorkspace' });
      else openPickerWithHint();
      return;
    }
    if (activeTab()) return setMode(tool.mode);
    return openPickerWithHint();
  }
  ui().showToast(`${t(`tool.${tool.id}`)} — ${t('tool.comingSoon')}`);
}

/** Opens a tool sheet (from the Tools menu, the palette or a home tile) with its batch action. */
export function openTool(sheet: string, batchAction: string | null = null): void {
  if (!sheetOf(sheet)) return;
  ui().setUi({ toolSheet: sheet, batchAction });
}

type Impl = (arg?: unknown) => boolean | void;

/** Commands built into the workspace and the document session. */
const builtin: Partial<Record<CommandName, Impl>> = {
  openFile: () => docs.openFile(),
  newBlank: () => docs.newBlank(),
  newWindow: () => openNewWindow(),
  goHome: () => activateTab(null),
  closeActive: () => docs.closeActive(),
  undo: () => docs.undo(),
  redo: () => docs.redo(),
  save: () => docs.save(),
  saveCopy: () => docs.saveCopy(),
  toggleSidebar: () => ui().setPref('sidebarOpen', !ui().sidebarOpen),
  toggleInspector: () => {
    if (activeTab()) ui().setPref('inspectorOpen', !ui().inspectorOpen);
  },
  openPrefs: () => ui().setUi({ prefsOpen: true, paletteOpen: false }),
  openPalette: () => ui().setUi({ paletteOpen: true }),
  setMode: (mode) => {
    if (isMode(mode)) setMode(mode as ModeId);
  },
  openTool: (arg) => {
    const { sheet, batchAction } = (arg ?? {}) as { sheet?: string; batchAction?: string | null };
    if (sheet) openTool(sheet, batchAction ?? null);
  },
  runHomeTool: (id) => runHomeTool(String(id)),
};

/** Commands that need an active tab (with a document, for the document ones). */
const NEEDS_TAB = new Set<CommandName>([
  'closeActive', 'toggleInspector', 'setMode', 'undo', 'redo', 'save', 'saveCopy', 'saveToCloud', 'shareLink',
  'requestSignatures', 'deleteSelection', 'zoom', 'fit', 'prevPage', 'nextPage', 'firstPage', 'lastPage',
  'rotateLeft', 'rotateRight', 'setSpread', 'toggleCover', 'find', 'findNext', 'findPrev', 'slideshow',
  'fullScreen', 'toggleReadAloud', 'properties',
]);

function implOf(name: CommandName): Impl | undefined {
  return providedCommand(name) ?? builtin[name];
}

/** Whether the command exists in this build (its feature is there). */
export function commandAvailable(name: CommandName): boolean {
  return name === 'deselect' || implOf(name) !== undefined;
}

/** Whether the command can act now: available, and with an active tab where it needs one. */
export function commandEnabled(name: CommandName): boolean {
  if (!commandAvailable(name)) return false;
  if (NEEDS_TAB.has(name) && !activeTab()) return false;
  return true;
}

/**
 * Runs a command. Answers false when the key that triggered it must keep its default handling:
 * Escape always does.
 */
export function runCommand(name: CommandName, arg?: unknown): boolean | void {
  const impl = implOf(name);
  if (name === 'deselect') {
    impl?.(arg);
    return false;
  }
  if (!impl) return;
  if (NEEDS_TAB.has(name) && !activeTab()) return;
  return impl(arg);
}
