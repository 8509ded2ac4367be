/** The tab, group, mode and tool actions applied to the window's central store. */
import { useAppStore } from '../state/store';
import type { AccentName, GroupRecord, ModeId, TabRecord } from '../state/types';
import { t } from '../i18n';
import { isDirty } from '../session/session';
import * as pure from './tabActions';
import { defaultToolOf, modeAvailable } from './modeRegistry';

const store = useAppStore;

export function activeTab(): TabRecord | null {
  const s = store.getState();
  return s.tabs.find((tab) => tab.id === s.activeId) ?? null;
}

export function activateTab(id: string | null): void {
  store.setState((s) => pure.activate(s, id));
}

export function openDocument(doc: { title: string; fileId: string; fileSize: number | null; page?: number }): void {
  store.setState((s) => pure.openDocument(s, doc));
}

export function addTab(partial: Partial<TabRecord>): void {
  store.setState((s) => pure.addTab(s, partial));
}

export function updateTab(id: string, partial: Partial<TabRecord>): void {
  store.setState((s) => pure.updateTab(s, id, partial));
}

/** Closes tabs at once (no unsaved-changes check) and drops their search state. */
export function closeTabsNow(ids: readonly string[]): void {
  store.setState((s) => {
    const next = pure.closeTabs(s, ids);
    if (next === s) return s;
    const search = { ...s.search };
    for (const id of ids) delete search[id];
    return { ...next, search };
  });
}

/**
 * Close Other Tabs, Close Tabs Before/After and Close Group: tabs whose document has unsaved
 * changes stay open and the toast says how many.
 */
export function closeSeveral(which: 'others' | 'after' | 'before' | 'group', id: string): void {
  const s = store.getState();
  const ids = pure.tabsToClose(s, which, id);
  const kept = ids.filter((tabId) => {
    const fileId = s.tabs.find((tab) => tab.id === tabId)?.fileId;
    return fileId != null && isDirty(fileId);
  });
  closeTabsNow(ids.filter((tabId) => !kept.includes(tabId)));
  if (which === 'others') activateTab(id);
  if (kept.length > 0) s.showToast(t('save.keptOpen', { n: kept.length }));
}

export function createGroup(tabId: string, name: string, color?: AccentName): string | null {
  let groupId: string | null = null;
  store.setState((s) => {
    const result = pure.createGroup(s, tabId, name, color);
    groupId = result.groupId;
    return result.ws;
  });
  return groupId;
}

export const moveToGroup = (tabId: string, groupId: string) => store.setState((s) => pure.moveToGroup(s, tabId, groupId));
export const removeFromGroup = (tabId: string) => store.setState((s) => pure.removeFromGroup(s, tabId));
export const ungroup = (groupId: string) => store.setState((s) => pure.ungroup(s, groupId));
export const closeGroup = (groupId: string) => closeSeveral('group', groupId);
export const updateGroup = (groupId: string, partial: Partial<Pick<GroupRecord, 'name' | 'color'>>) =>
  store.setState((s) => pure.updateGroup(s, groupId, partial));
export const toggleGroupCollapsed = (groupId: string) => store.setState((s) => pure.toggleGroupCollapsed(s, groupId));

/** The tool a tab has after switching to `mode`: unchanged within the mode, else the mode's default. */
export function toolAfterSwitch(tab: Pick<TabRecord, 'mode' | 'tool'>, mode: ModeId): string | null {
  return tab.mode === mode ? tab.tool : defaultToolOf(mode);
}

/** Switches the active tab to a built mode; a mode not registered or not built yet is refused. */
export function setMode(mode: ModeId): void {
  const tab = activeTab();
  if (!tab || !modeAvailable(mode)) return;
  updateTab(tab.id, { mode, tool: toolAfterSwitch(tab, mode) });
}
