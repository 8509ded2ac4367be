/**
 * The mode bar's Organize tools (Insert, Rotate, Extract, Delete, Crop, Split) act through the page
 * grid shown for the active tab, so they follow the grid's own rules: Rotate, Extract and Delete
 * need a selection, and nothing acts while no grid is shown (document still opening).
 */
import type { ModeCommand, ModeTool } from '../../shell/workspace/modeRegistry';
import { useAppStore } from '../../shell/state/store';
import { selectionOf, useSelectionStore } from './selection';

export const GRID_TOOLS = ['insert', 'rotate', 'extract', 'delete', 'crop', 'split'] as const;
export type GridTool = (typeof GRID_TOOLS)[number];

const NEEDS_SELECTION: ReadonlySet<GridTool> = new Set(['rotate', 'extract', 'delete']);

/** What a shown grid does for a tool. */
export type GridToolRunner = (tool: GridTool) => void;

const grids = new Map<string, GridToolRunner>();
const listeners = new Set<() => void>();
const notify = () => {
  for (const l of listeners) l();
};

/** The grid of a tab answers the tools while it is shown; returns the withdrawal. */
export function provideGridTools(tabId: string, run: GridToolRunner): () => void {
  grids.set(tabId, run);
  notify();
  return () => {
    if (grids.get(tabId) !== run) return;
    grids.delete(tabId);
    notify();
  };
}

const activeTabId = () => useAppStore.getState().activeId;

function toolEnabled(tool: GridTool): boolean {
  const tabId = activeTabId();
  if (tabId === null || !grids.has(tabId)) return false;
  return !NEEDS_SELECTION.has(tool) || selectionOf(tabId).length > 0;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  const offSelection = useSelectionStore.subscribe(listener);
  return () => {
    listeners.delete(listener);
    offSelection();
  };
}

export const commandOf = (tool: GridTool) => `organize.${tool}`;

/** The tools of the mode bar, each running its command. */
export const organizeTools: readonly ModeTool[] = GRID_TOOLS.map((tool) => ({ id: tool, action: { command: commandOf(tool) } }));

export const organizeCommands: readonly ModeCommand[] = GRID_TOOLS.map((tool) => ({
  id: commandOf(tool),
  run: () => {
    const tabId = activeTabId();
    if (tabId !== null && toolEnabled(tool)) grids.get(tabId)?.(tool);
  },
  enabled: () => toolEnabled(tool),
  subscribe,
}));
