/**
 * The commands of a window, bound to shortcuts, menus, the palette and buttons. The shell's own
 * commands are below; features provide theirs with `provideCommand` and modes through their
 * descriptors, each with whether it needs a tab and its keys. A command whose feature has not
 * been provided is unavailable: menus and the palette show it disabled and no key runs it.
 */
import { openNewWindow } from '../../platform/hostBridge';
import { t } from '../i18n';
import * as docs from '../session/commands';
import { pickAndOpen } from '../session/open';
import { useAppStore } from '../state/store';
import { activateTab, activeTab, setMode } from './actions';
import {
  providedCommand,
  providedCommands,
  sheetOf,
  type CommandImpl,
  type CommandName,
  type KeyBinding,
  type ProvidedCommand,
} from './extensions';
import { listModes, modeAvailable } from './modeRegistry';
import { toolAvailable, toolOf } from './toolRegistry';
import type { Binding } from './shortcuts';

const ui = () => useAppStore.getState();

/** Whether a document tab (a tab with a file) is active. */
function hasDocument(): boolean {
  return activeTab()?.fileId != null;
}

function openPickerWithHint(): void {
  ui().showToast(t('home.dropTitle'));
  void pickAndOpen();
}

/** The document tab last shown before the home screen, while it is still open. */
let lastDocumentTabId: string | null = null;
useAppStore.subscribe((s, prev) => {
  if (s.activeId === prev.activeId || prev.activeId === null) return;
  if (prev.tabs.find((tab) => tab.id === prev.activeId)?.fileId != null) lastDocumentTabId = prev.activeId;
});

/**
 * With the home screen shown while documents are open, a tool that needs a document works on the
 * one last shown (else the last document tab) instead of asking for a file: it becomes active.
 */
function activateSomeDocument(): boolean {
  if (hasDocument()) return true;
  const tabs = ui().tabs.filter((tab) => tab.fileId != null);
  const tab = tabs.find((x) => x.id === lastDocumentTabId) ?? tabs[tabs.length - 1];
  if (!tab) return false;
  activateTab(tab.id);
  return true;
}

/**
 * Runs a registered tool (a home tile, a Tools menu entry, a palette item or a title-bar button).
 * A tool that is not built, or whose feature is not part of this build, says so instead of doing
 * nothing.
 */
export function runTool(id: string): void {
  const tool = toolOf(id);
  if (!tool) return;
  const target = tool.opens;
  if (!target || !toolAvailable(tool, activeTab() !== null)) {
    ui().showToast(`${t(tool.label)} — ${t('tool.comingSoon')}`);
    return;
  }
  if ('sheet' in target) {
    if (tool.needsDocument && !activateSomeDocument()) return openPickerWithHint();
    if (target.slot === 'design') ui().setUi({ designSheet: target.sheet });
    else openTool(target.sheet, target.batchAction ?? null);
    return;
  }
  if (!activeTab() && target.withoutTab) {
    if (sheetOf(target.withoutTab)) ui().setUi({ toolSheet: target.withoutTab });
    else openPickerWithHint();
    return;
  }
  if (activateSomeDocument()) return setMode(target.mode);
  return openPickerWithHint();
}

/** Opens a tool sheet (from the Tools menu, the palette or a home tile) with its batch action. */
export function openTool(sheet: string, batchAction: string | null = null): void {
  if (!sheetOf(sheet)) return;
  ui().setUi({ toolSheet: sheet, batchAction });
}

/** The shell's own commands, with their keys. */
const builtin: Partial<Record<CommandName, ProvidedCommand>> = {
  openFile: { run: () => docs.openFile(), keys: ['mod+o'] },
  newBlank: { run: () => docs.newBlank(), keys: ['mod+t'] },
  newWindow: { run: () => openNewWindow(), keys: ['mod+shift+n'] },
  goHome: { run: () => activateTab(null), keys: ['mod+shift+h'] },
  closeActive: { run: () => docs.closeActive(), needsTab: true, keys: ['mod+w'] },
  undo: { run: () => docs.undo(), needsTab: true, keys: ['mod+z'] },
  redo: { run: () => docs.redo(), needsTab: true, keys: ['mod+shift+z', 'mod+y'] },
  save: { run: () => docs.save(), needsTab: true, keys: ['mod+s'] },
  saveCopy: { run: () => docs.saveCopy(), needsTab: true, keys: ['mod+shift+s'] },
  toggleSidebar: { run: () => ui().setPref('sidebarOpen', !ui().sidebarOpen), keys: ['mod+alt+s'] },
  toggleInspector: { run: () => ui().setPref('inspectorOpen', !ui().inspectorOpen), needsTab: true, keys: ['mod+alt+i'] },
  openPrefs: { run: () => ui().setUi({ prefsOpen: true, paletteOpen: false }), keys: ['mod+,'] },
  openPalette: { run: () => ui().setUi({ paletteOpen: true }), keys: ['mod+k'] },
  // mod+1…9: the modes in switcher order (see `shortcutTable`).
  setMode: { run: (mode) => setMode(String(mode)), needsTab: true, enabled: (mode) => modeAvailable(mode as string) },
  openTool: {
    run: (arg) => {
      const { sheet, batchAction } = (arg ?? {}) as { sheet?: string; batchAction?: string | null };
      if (sheet) openTool(sheet, batchAction ?? null);
    },
  },
  runHomeTool: { run: (id) => runTool(String(id)) },
  // Escape deselects whether or not a feature acts on it, and is never consumed.
  deselect: { run: () => undefined, keys: ['escape'] },
};

function commandOf(name: CommandName): ProvidedCommand | undefined {
  return providedCommand(name) ?? builtin[name];
}

/** Whether the command can act now: available, with an active tab (in its mode) where it needs one. */
export function commandEnabled(name: CommandName, arg?: unknown): boolean {
  const command = commandOf(name);
  if (!command) return false;
  const tab = activeTab();
  if ((command.needsTab || command.mode !== undefined) && !tab) return false;
  if (command.mode !== undefined && tab?.mode !== command.mode) return false;
  return command.enabled ? command.enabled(arg) : true;
}

/** Subscribes to what a command's enabled state reads beyond the tab and the features. */
export function subscribeCommand(name: CommandName, listener: () => void): () => void {
  return commandOf(name)?.subscribe?.(listener) ?? (() => undefined);
}

/**
 * Runs a command when it can act. Answers false when the key that triggered it must keep its
 * default handling: Escape always does.
 */
export function runCommand(name: CommandName, arg?: unknown): boolean | void {
  const command = commandOf(name);
  if (name === 'deselect') {
    command?.run(arg);
    return false;
  }
  if (!command || !commandEnabled(name, arg)) return;
  return (command.run as CommandImpl)(arg);
}

function bindingOf(command: CommandName, key: KeyBinding): [string, Binding] {
  return typeof key === 'string' ? [key, { command }] : [key.key, { command, arg: key.arg }];
}

/**
 * Every key bound now: the shell's commands, the provided ones and mod+1…9 for the modes in
 * switcher order. Several commands may share a key (a mode's own command and a window-wide one);
 * the first that can act runs.
 */
export function shortcutTable(): ReadonlyMap<string, readonly Binding[]> {
  const table = new Map<string, Binding[]>();
  const add = ([key, binding]: [string, Binding], first = false) => {
    const list = table.get(key) ?? [];
    if (first) list.unshift(binding);
    else list.push(binding);
    table.set(key, list);
  };
  // A feature that takes over a shell command keeps the command's keys unless it names its own.
  for (const [name, command] of providedCommands())
    for (const key of command.keys ?? builtin[name]?.keys ?? []) add(bindingOf(name, key), command.mode !== undefined);
  for (const [name, command] of Object.entries(builtin))
    if (!providedCommand(name)) for (const key of command?.keys ?? []) add(bindingOf(name, key));
  listModes()
    .slice(0, 9)
    .forEach((mode, i) => add([`mod+${i + 1}`, { command: 'setMode', arg: mode.id }]));
  return table;
}

/** The binding a key name runs now: the first whose command can act, else the first bound. */
export function bindingFor(table: ReadonlyMap<string, readonly Binding[]>, name: string): Binding | undefined {
  const list = table.get(name);
  if (!list?.length) return undefined;
  return list.find((b) => b.command === 'deselect' || commandEnabled(b.command, b.arg)) ?? list[list.length - 1];
}

/**
 * The shortcut of a command (and argument), for hints; undefined when it has none. Given the
 * platform, only a key it can press counts: "mod+ctrl+…" exists only on macOS, where mod is Command.
 */
export function shortcutOf(command: CommandName, arg?: unknown, mac?: boolean): string | undefined {
  for (const [name, bindings] of shortcutTable()) {
    if (mac === false && name.split('+').includes('ctrl')) continue;
    if (bindings.some((b) => b.command === command && (arg === undefined || b.arg === arg))) return name;
  }
  return undefined;
}
