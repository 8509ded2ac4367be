/**
 * Places where features plug into the workspace: sheets and dialogs opened by tools and menus,
 * mode inspectors, the document body of a tab, navigation panes, and implementations of
 * workspace commands. A command or tool whose feature has not plugged in is shown disabled.
 */
import { useSyncExternalStore, type ComponentType } from 'react';
import type { TabRecord } from '../state/types';
import type { CommandName } from './shortcuts';

export interface SheetProps {
  onClose: () => void;
}
export interface TabProps {
  tab: TabRecord;
}

type CommandImpl = (arg?: unknown) => boolean | void;

const sheets = new Map<string, ComponentType<SheetProps>>();
const inspectors = new Map<string, ComponentType<TabProps>>();
const panes = new Map<string, ComponentType<TabProps>>();
const bodies = new Map<string, ComponentType<TabProps>>();
const commands = new Map<CommandName, CommandImpl>();
const homeSections = new Map<string, ComponentType>();
const publicPages = new Map<string, ComponentType<PublicPageProps>>();

export interface PublicPageProps {
  /** The decoded token of the address. */
  token: string;
}

let version = 0;
const listeners = new Set<() => void>();
function changed(): void {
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
/** The inspector of a mode ("comment", "edit", "form", "redact", "protect", "ai"). */
export const registerInspector = (mode: string, component: ComponentType<TabProps>) => register(inspectors, mode, component);
/** A navigation pane of the document sidebar. */
export const registerPane = (pane: string, component: ComponentType<TabProps>) => register(panes, pane, component);
/** The document area of a tab: "page" for the page view, or a mode id ("organize") that replaces it. */
export const registerBody = (slot: string, component: ComponentType<TabProps>) => register(bodies, slot, component);
/** The view of a home-screen location: "cloud", "shared", "agreements" or "trash". */
export const registerHomeSection = (section: string, component: ComponentType) => register(homeSections, section, component);
/** A public page shown instead of the workspace: "share" (/s/…), "sign" (/sign/…) or "capture" (/capture/…). */
export const registerPublicPage = (page: string, component: ComponentType<PublicPageProps>) => register(publicPages, page, component);
/** The implementation of a workspace command whose feature lives elsewhere (view, find, cloud …). */
export const provideCommand = (name: CommandName, impl: CommandImpl) => register(commands, name, impl);

export const sheetOf = (name: string | null) => (name === null ? undefined : sheets.get(name));
export const inspectorOf = (mode: string) => inspectors.get(mode);
export const paneOf = (pane: string) => panes.get(pane);
export const bodyOf = (slot: string) => bodies.get(slot);
export const providedCommand = (name: CommandName) => commands.get(name);
export const homeSectionOf = (section: string) => homeSections.get(section);
export const publicPageOf = (page: string) => publicPages.get(page);

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Re-renders the component when a feature plugs in or out. */
export function useExtensions(): number {
  return useSyncExternalStore(subscribe, () => version, () => version);
}
