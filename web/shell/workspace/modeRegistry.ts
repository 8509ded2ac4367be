/**
 * Mode contributions. Every mode of a document tab is one descriptor registered from the mode's
 * own folder; the mode switcher, tool bar, document area, inspector, command palette and shortcut
 * table read the registered descriptors, and the shell keeps no list of mode ids of its own.
 *
 * Adding a mode:
 *   1. web/modes/<id>/install.ts exports `install<Id>()`, which calls `registerMode({...})` with the
 *      mode's tools, default tool, body, inspector, commands and dictionary (see `ModeDescriptor`).
 *   2. web/modes/install.ts calls it: one line.
 * A mode that is planned but not built yet is described in web/modes/unbuilt.ts; it shows in the
 * switcher, disabled with a "later" hint, and none of its tools can run. Registering the real
 * descriptor replaces that placeholder, so delete the placeholder entry in the same change.
 *
 * Modes are shown in `order` (ascending), whatever the order of their install lines; mod+1…9
 * switch to the first nine.
 */
import type { ComponentType, ReactNode } from 'react';
import { registerDictionary, type AreaDictionary } from '../i18n';
import type { ModeId, TabRecord } from '../state/types';
import { changed, provideCommand, type CommandOptions, type TabProps } from './extensions';

/** What choosing a tool does, besides becoming the selected tool. */
export type ToolAction =
  /** Runs a command (with its argument); the tool does not stay selected. */
  | { command: string; arg?: unknown }
  /** Opens a sheet ("password", "sign", …); the tool does not stay selected. */
  | { sheet: string };

export interface ModeTool {
  /** Tool id; its label is the dictionary key "t." + id. */
  id: string;
  /** Has a style in `toolStyles`, shown by the comment inspector. */
  styled?: boolean;
  /** Without an action the tool becomes the tab's selected tool. */
  action?: ToolAction;
}

/** A command a mode owns: it acts only while the active tab is in that mode. */
export interface ModeCommand extends Omit<CommandOptions, 'mode'> {
  /** Command id, namespaced by the mode ("organize.rotate"). */
  id: string;
  run: (arg?: unknown) => boolean | void;
}

export interface ModeInspector {
  component: ComponentType<TabProps>;
  /** Shown on a tab without a document too (the AI panel); otherwise only with a document. */
  withoutDocument?: boolean;
  /** The wide inspector (360 px instead of 272). */
  wide?: boolean;
}

export interface ModeDescriptor {
  id: ModeId;
  /** Position in the mode switcher; modes are listed by ascending order. */
  order: number;
  /** Dictionary key of the mode's label ("mode." + id). */
  label: string;
  /** A workspace icon's name, or a glyph of the mode's own (24-unit paths, current colour). */
  icon: string | ReactNode;
  tools: readonly ModeTool[];
  /** The tool a tab gets when it enters the mode (null: none). */
  defaultTool: string | null;
  /** Shown instead of the page view while a tab is in the mode. */
  body?: ComponentType<TabProps>;
  inspector?: ModeInspector;
  /** Whether links on pages are active: always, never, or depending on the selected tool. */
  linksActive: boolean | ((tool: string | null) => boolean);
  commands?: readonly ModeCommand[];
  /** The mode's texts (English and Arabic, same keys), merged into the interface dictionary. */
  dictionary?: AreaDictionary;
  /** Called when a tab in this mode has its document open (and again after a switch to the mode). */
  onDocumentReady?: (tab: TabRecord) => void;
  /** False for a mode that is not built yet: listed disabled, its tools never run. */
  available?: boolean;
  /**
   * The reading mode: new tabs open in it, other modes go back to it ("Open in Read"), and
   * suggestions for reading (the scanned-document banner) show in it. One mode sets it.
   */
  reading?: boolean;
}

let modes: ModeDescriptor[] = [];
const byId = new Map<string, ModeDescriptor>();

function rebuild(next: ModeDescriptor[]): void {
  modes = [...next].sort((a, b) => a.order - b.order);
  byId.clear();
  for (const mode of modes) byId.set(mode.id, mode);
  changed();
}

/**
 * Registers a mode; returns its removal. A descriptor with the id of one already registered
 * replaces it (the built mode replaces its placeholder, whatever the install order).
 */
export function registerMode(descriptor: ModeDescriptor): () => void {
  const previous = byId.get(descriptor.id);
  // A placeholder never replaces a built mode.
  if (previous && previous.available !== false && descriptor.available === false) return () => undefined;
  if (descriptor.dictionary) registerDictionary(descriptor.dictionary);
  const removals = (descriptor.available === false ? [] : descriptor.commands ?? []).map(({ id, run, ...options }) =>
    provideCommand(id, run, { ...options, mode: descriptor.id }),
  );
  rebuild([...modes.filter((m) => m.id !== descriptor.id), descriptor]);
  return () => {
    if (byId.get(descriptor.id) !== descriptor) return;
    for (const remove of removals) remove();
    rebuild(modes.filter((m) => m !== descriptor));
  };
}

/** The registered modes in switcher order, built or not. */
export function listModes(): readonly ModeDescriptor[] {
  return modes;
}

export function modeOf(id: string | null | undefined): ModeDescriptor | undefined {
  return id == null ? undefined : byId.get(id);
}

/** Whether a tab can be switched to the mode: it is registered and built. */
export function modeAvailable(id: string | null | undefined): boolean {
  const mode = modeOf(id);
  return mode !== undefined && mode.available !== false;
}

export function findTool(mode: string, toolId: string | null): ModeTool | undefined {
  return toolId === null ? undefined : modeOf(mode)?.tools.find((tool) => tool.id === toolId);
}

/** The id of the reading mode (the first mode when none says so); empty before any is registered. */
export function readingMode(): string {
  return (modes.find((mode) => mode.reading) ?? modes[0])?.id ?? '';
}

/** The tool a tab gets when it enters the mode. */
export function defaultToolOf(mode: string): string | null {
  return modeOf(mode)?.defaultTool ?? null;
}

/** The body a built mode shows instead of the page view; undefined when the page view shows. */
export function modeBody(mode: string): ComponentType<TabProps> | undefined {
  return modeAvailable(mode) ? modeOf(mode)?.body : undefined;
}

/** Whether links on the tab's pages are active in its mode with its tool. */
export function linksActiveFor(tab: Pick<TabRecord, 'mode' | 'tool'>): boolean {
  const rule = modeOf(tab.mode)?.linksActive ?? false;
  return typeof rule === 'function' ? rule(tab.tool) : rule;
}
