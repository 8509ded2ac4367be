/**
 * Places where features plug into the workspace: sheets and dialogs opened by tools and menus,
 * mode inspectors, the document body of a tab, navigation panes, and commands with their
 * shortcuts. A command or tool whose feature has not plugged in is shown disabled. Modes plug in
 * through `registerMode` (modeRegistry.ts), which uses these.
 */
import { useSyncExternalStore, type ComponentType } from 'react';
import type { ModeId, TabRecord } from '../state/types';

export interface SheetProps {
  onClose: () => void;
}
export interface TabProps {
  tab: TabRecord;
}

/** The workspace commands every window knows; features may add commands of their own. */
export type WorkspaceCommand =
  | 'openFile' | 'newBlank' | 'newWindow' | 'goHome' | 'closeActive' | 'undo' | 'redo' | 'save' | 'saveCopy'
  | 'saveToCloud' | 'shareLink' | 'requestSignatures' | 'openAccount' | 'deleteSelection' | 'deselect'
  | 'toggleSidebar' | 'toggleInspector' | 'openPrefs' | 'openPalette' | 'setMode' | 'zoom' | 'fit' | 'prevPage'
  | 'nextPage' | 'firstPage' | 'lastPage' | 'rotateLeft' | 'rotateRight' | 'setSpread' | 'toggleCover' | 'find'
  | 'findNext' | 'findPrev' | 'slideshow' | 'fullScreen' | 'toggleReadAloud' | 'properties' | 'openTool'
  | 'runHomeTool';
// Any other string names a feature's own command ("organize.rotate").
export type CommandName = WorkspaceCommand | (string & {});

/** A key name ("mod+f", "delete") bound to a command, with the argument it passes. */
export type KeyBinding = string | { key: string; arg: unknown };

export interface CommandOptions {
  /** Does nothing without an active tab (and shows disabled there). */
  needsTab?: boolean;
  /** Keys that run the command. */
  keys?: readonly KeyBinding[];
  /** Whether the command can act now, beyond having a tab; re-read when `subscribe` reports. */
  enabled?: (arg?: unknown) => boolean;
  /** Tells when `enabled` may have changed. */
  subscribe?: (listener: () => void) => () => void;
  /** A mode's command: acts (and its keys work) only while the active tab is in that mode. */
  mode?: ModeId;
}

export type CommandImpl = (arg?: unknown) => boolean | void;

export interface ProvidedCommand extends CommandOptions {
  run: CommandImpl;
}

const sheets = new Map<string, ComponentType<SheetProps>>();
const panes = new Map<string, ComponentType<TabProps>>();
const bodies = new Map<string, ComponentType<TabProps>>();
const commands = new Map<CommandName, ProvidedCommand>();
const homeSections = new Map<string, ComponentType>();
const banners = new Map<string, ComponentType<TabProps>>();
const publicPages = new Map<string, ComponentType<PublicPageProps>>();

export interface PublicPageProps {
  /** The decoded token of the address. */
  token: string;
}

let version = 0;
const listeners = new Set<() => void>();
/** Tells every subscriber that a feature plugged in or out. */
export function changed(): void {
  version++;
  for (const l of listeners) l();
}

function register<K, V>(map: Map<K, V>, key: K, value: V): () => void {
  map.set(key, value);
  changed();
  return () => {
    if (map.get(key) === value) {
      map.delete(key);
      changed();
    }
  };
}

/** A sheet or dialog by name ("convert", "batch", "watermark", "account", "compare", "aiWorkspace" …). */
export const registerSheet = (name: string, component: ComponentType<SheetProps>) => register(sheets, name, component);
/** A navigation pane of the document sidebar. */
export const registerPane = (pane: string, component: ComponentType<TabProps>) => register(panes, pane, component);
/** The document area of a tab in a mode without a body of its own: "page", the page view. */
export const registerBody = (slot: string, component: ComponentType<TabProps>) => register(bodies, slot, component);
/**
 * A strip shown above a tab's document area (the suggestion to recognise a scanned document); the
 * component decides itself whether it shows anything for the tab.
 */
export const registerBanner = (name: string, component: ComponentType<TabProps>) => register(banners, name, component);
/** The view of a home-screen location: "cloud", "shared", "agreements" or "trash". */
export const registerHomeSection = (section: string, component: ComponentType) => register(homeSections, section, component);
/** A public page shown instead of the workspace: "share" (/s/…), "sign" (/sign/…) or "capture" (/capture/…). */
export const registerPublicPage = (page: string, component: ComponentType<PublicPageProps>) => register(publicPages, page, component);
/**
 * The implementation of a command whose feature lives elsewhere (view, find, cloud …), with
 * whether it needs a tab and the keys bound to it.
 */
export const provideCommand = (name: CommandName, impl: CommandImpl, options: CommandOptions = {}) =>
  register(commands, name, { ...options, run: impl });

export const sheetOf = (name: string | null) => (name === null ? undefined : sheets.get(name));
export const paneOf = (pane: string) => panes.get(pane);
export const bodyOf = (slot: string) => bodies.get(slot);
export const providedCommand = (name: CommandName) => commands.get(name);
export const providedCommands = (): ReadonlyMap<CommandName, ProvidedCommand> => commands;
export const homeSectionOf = (section: string) => homeSections.get(section);
export const bannersOf = (): [string, ComponentType<TabProps>][] => [...banners.entries()];
export const publicPageOf = (page: string) => publicPages.get(page);

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Raised each time a feature plugs in or out. */
export const extensionsVersion = () => version;

/** Re-renders the component when a feature plugs in or out. */
export function useExtensions(): number {
  return useSyncExternalStore(subscribe, () => version, () => version);
}
