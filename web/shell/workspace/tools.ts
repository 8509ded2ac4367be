/** The tools of the active tab's mode: whether each can be chosen now, and choosing one. */
import { useAppStore } from '../state/store';
import type { TabRecord } from '../state/types';
import { activeTab, updateTab } from './actions';
import { commandEnabled, runCommand } from './commands';
import { sheetOf } from './extensions';
import { findTool, modeAvailable, type ModeTool } from './modeRegistry';

/**
 * Whether choosing the tool does something now: its mode is built, and its sheet is provided or
 * its command can act. A tool that only becomes selected always can.
 */
export function toolEnabled(tab: Pick<TabRecord, 'mode'>, tool: ModeTool): boolean {
  if (!modeAvailable(tab.mode)) return false;
  const action = tool.action;
  if (!action) return true;
  if ('sheet' in action) return sheetOf(action.sheet) !== undefined;
  return commandEnabled(action.command, action.arg);
}

/**
 * Choosing a tool of the mode's tool bar: a tool with an action runs its command or opens its
 * sheet; another becomes the selected tool, and choosing the selected one again falls back to
 * "select". Tools of a mode that is not built never run.
 */
export function chooseTool(toolId: string): void {
  const tab = activeTab();
  if (!tab) return;
  const tool = findTool(tab.mode, toolId);
  if (!tool || !toolEnabled(tab, tool)) return;
  const action = tool.action;
  if (action && 'sheet' in action) {
    useAppStore.getState().setUi({ toolSheet: action.sheet });
    return;
  }
  if (action) {
    runCommand(action.command, action.arg);
    return;
  }
  const next = tab.tool === toolId && toolId !== 'select' ? 'select' : toolId;
  updateTab(tab.id, { tool: next });
}
