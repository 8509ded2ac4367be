/**
 * Tool contributions. A tool is something the user opens by name (Compress, Convert, OCR, Page
 * Design's Watermark, the Edit PDF tile …): one descriptor registered from the tool's own folder
 * (or from the mode it opens), read by the home tools grid, the title bar's Tools menu, the command
 * palette and the tool bars of modes. The shell keeps no list of tool ids of its own.
 *
 * Adding a tool:
 *   1. web/tools/<id>/install.ts exports `install<Id>()`, which calls `registerTool({...})` with the
 *      tool's texts, where it appears and its sheet (see `ToolDescriptor`).
 *   2. web/tools/install.ts calls it: one line.
 * A tool that is planned but not built yet is described in web/tools/unbuilt.ts with
 * `available: false`; it shows where it will appear, unavailable, and says so when chosen.
 * Registering the built descriptor (same id) replaces that placeholder.
 */
import type { ComponentType } from 'react';
import { registerDictionary, type AreaDictionary } from '../i18n';
import { changed, registerSheet, sheetOf, type SheetProps } from './extensions';
import { modeAvailable } from './modeRegistry';

/** What choosing a tool opens. */
export type ToolTarget =
  /**
   * A sheet, with the batch action it starts with. Page-design sheets open in their own slot
   * (`designSheet`), so a design sheet can be opened over a tool sheet.
   */
  | { sheet: string; batchAction?: string; slot?: 'tool' | 'design' }
  /** A mode of the active document tab; without a tab, `withoutTab` names the sheet opened instead. */
  | { mode: string; withoutTab?: string };

export interface ToolDescriptor {
  id: string;
  /** Dictionary key of the tool's title; "tool." + id when not given. */
  label?: string;
  /** Dictionary key of its one-line description (home tile, palette hint); "tool." + id + ".d" when not given. */
  description?: string;
  /** A workspace icon's name. */
  icon: string;
  /** What choosing it opens; a tool without a target is announced for a later phase. */
  opens?: ToolTarget;
  /** Its sheet, registered under `opens.sheet` while the tool is registered. */
  sheet?: ComponentType<SheetProps>;
  /** Works on the active document: without one, the file picker opens first. */
  needsDocument?: boolean;
  /** Carries the AI badge. */
  ai?: boolean;
  /** A tile of the home tools grid (and an entry of the palette's Tools group), by ascending order. */
  home?: { order: number; tint: string };
  /** An entry of the title bar's Tools menu ("Convert…"), by ascending order. */
  menu?: { order: number };
  /** A button of the title bar (the AI button), with its own label key. */
  titleBar?: { label: string };
  /** An entry of a palette group of its own ("Page Design"), shown with a document. */
  palette?: { group: string; heading: string; order: number };
  /** An entry of a menu of a mode's tool bar (Organize's "Page Design" menu). */
  toolbar?: { mode: string; menu: string; order: number };
  /** The tool's texts (English and Arabic, same keys), merged into the interface dictionary. */
  dictionary?: AreaDictionary;
  /** False for a tool that is not built yet: listed where it will appear, never run. */
  available?: boolean;
}

/** A registered tool: its texts' keys filled in. */
export type Tool = ToolDescriptor & { label: string; description: string };

const tools = new Map<string, Tool>();

/**
 * Registers a tool; returns its removal. A descriptor with the id of one already registered
 * replaces it, except that a placeholder never replaces a built tool.
 */
export function registerTool(descriptor: ToolDescriptor): () => void {
  const previous = tools.get(descriptor.id);
  if (previous && previous.available !== false && descriptor.available === false) return () => undefined;
  if (descriptor.dictionary) registerDictionary(descriptor.dictionary);
  const tool: Tool = { label: `tool.${descriptor.id}`, description: `tool.${descriptor.id}.d`, ...descriptor } as Tool;
  const target = tool.opens;
  const removeSheet = tool.sheet && target && 'sheet' in target ? registerSheet(target.sheet, tool.sheet) : () => undefined;
  tools.set(tool.id, tool);
  changed();
  return () => {
    if (tools.get(tool.id) !== tool) return;
    removeSheet();
    tools.delete(descriptor.id);
    changed();
  };
}

export function toolOf(id: string): Tool | undefined {
  return tools.get(id);
}

/** The registered tools, built or not, in registration order. */
export function listTools(): readonly Tool[] {
  return [...tools.values()];
}

function byOrder<K extends 'home' | 'menu' | 'palette' | 'toolbar'>(key: K) {
  return (a: Tool, b: Tool) => (a[key]?.order ?? 0) - (b[key]?.order ?? 0);
}

/** The home tools grid, in order. */
export const homeTools = () => listTools().filter((tool) => tool.home).sort(byOrder('home'));
/** The title bar's Tools menu, in order. */
export const menuTools = () => listTools().filter((tool) => tool.menu).sort(byOrder('menu'));
/** The title bar's buttons. */
export const titleBarTools = () => listTools().filter((tool) => tool.titleBar);
/** The entries of a menu of a mode's tool bar, in order. */
export const toolbarTools = (mode: string, menu: string) =>
  listTools()
    .filter((tool) => tool.toolbar?.mode === mode && tool.toolbar.menu === menu)
    .sort(byOrder('toolbar'));

/** The palette groups tools contribute, each with its heading key and its tools in order. */
export function paletteToolGroups(): { group: string; heading: string; tools: Tool[] }[] {
  const groups = new Map<string, { group: string; heading: string; tools: Tool[] }>();
  for (const tool of listTools()) {
    if (!tool.palette) continue;
    const entry = groups.get(tool.palette.group) ?? { group: tool.palette.group, heading: tool.palette.heading, tools: [] };
    entry.tools.push(tool);
    groups.set(tool.palette.group, entry);
  }
  return [...groups.values()].map((g) => ({ ...g, tools: g.tools.sort(byOrder('palette')) }));
}

/**
 * Whether choosing the tool can do something now (with or without an active tab): it is built,
 * and its sheet is provided or its mode is built; a mode tool without a tab can open its
 * `withoutTab` sheet when that is provided.
 */
export function toolAvailable(tool: ToolDescriptor, hasTab: boolean): boolean {
  const target = tool.opens;
  if (tool.available === false || !target) return false;
  if ('sheet' in target) return sheetOf(target.sheet) !== undefined;
  if (!hasTab && target.withoutTab && sheetOf(target.withoutTab)) return true;
  return modeAvailable(target.mode);
}
