/**
 * Tab and group actions. Each is a pure function over the workspace slice of the central store
 * (`tabs`, `groups`, `activeId`, and `recents` where a tab carries its page into the recent-files
 * entry); `./actions` applies them to the window's store.
 */
import { makeId } from '../ids';
import { completeTab, normalizeTabsAndGroups } from '../state/tabs';
import type { AccentName, GroupRecord, RecentEntry, TabRecord } from '../state/types';
import { GROUP_COLOR_CYCLE } from './catalog';

export interface Workspace {
  tabs: TabRecord[];
  groups: GroupRecord[];
  activeId: string | null;
}

export interface WorkspaceWithRecents extends Workspace {
  recents: RecentEntry[];
}

function normalized<W extends Workspace>(ws: W, tabs: TabRecord[], groups: GroupRecord[], activeId: string | null): W {
  const n = normalizeTabsAndGroups(tabs, groups);
  const active = activeId !== null && n.tabs.some((t) => t.id === activeId) ? activeId : null;
  return { ...ws, tabs: n.tabs, groups: n.groups, activeId: active };
}

function expand(groups: GroupRecord[], groupId: string | null): GroupRecord[] {
  if (groupId === null) return groups;
  return groups.map((g) => (g.id === groupId && g.collapsed ? { ...g, collapsed: false } : g));
}

const activeTab = (ws: Workspace) => ws.tabs.find((t) => t.id === ws.activeId) ?? null;

/**
 * Adds a tab: it joins its own group, else the active tab's group; a grouped tab goes right after
 * the active tab, any other at the end. Its group is expanded and it becomes active.
 */
export function addTab<W extends Workspace>(ws: W, partial: Partial<TabRecord>): W {
  const active = activeTab(ws);
  const tab = completeTab({ ...partial, groupId: partial.groupId ?? active?.groupId ?? null });
  const tabs = [...ws.tabs];
  if (active && tab.groupId !== null) tabs.splice(tabs.indexOf(active) + 1, 0, tab);
  else tabs.push(tab);
  return normalized(ws, tabs, expand(ws.groups, tab.groupId), tab.id);
}

/** null shows the home screen; an unknown id changes nothing; otherwise expands the tab's group and activates it. */
export function activate<W extends Workspace>(ws: W, id: string | null): W {
  if (id === null) return ws.activeId === null ? ws : { ...ws, activeId: null };
  const tab = ws.tabs.find((t) => t.id === id);
  if (!tab) return ws;
  return { ...ws, activeId: id, groups: expand(ws.groups, tab.groupId) };
}

/**
 * Opens a document: activates the tab that already shows the file, or adds a tab at the given page
 * (else the page remembered by the recent-files entry, else 1) with the entry's page count.
 */
export function openDocument<W extends WorkspaceWithRecents>(
  ws: W,
  doc: { title: string; fileId: string; fileSize: number | null; page?: number },
): W {
  const existing = ws.tabs.find((t) => t.fileId === doc.fileId);
  if (existing) return activate(ws, existing.id);
  const recent = ws.recents.find((r) => r.id === doc.fileId);
  return addTab(ws, {
    title: doc.title,
    fileId: doc.fileId,
    fileSize: doc.fileSize,
    page: doc.page ?? recent?.page ?? 1,
    pageCount: recent?.pageCount ?? null,
  });
}

/**
 * Removes tabs. When the active tab goes, the tab now standing at its position becomes active,
 * else the last tab, else none (home screen).
 */
export function closeTabs<W extends Workspace>(ws: W, ids: readonly string[]): W {
  const closing = new Set(ids.filter((id) => ws.tabs.some((t) => t.id === id)));
  if (closing.size === 0) return ws;
  const tabs = ws.tabs.filter((t) => !closing.has(t.id));
  let activeId = ws.activeId;
  let groups = ws.groups;
  if (activeId !== null && closing.has(activeId)) {
    const oldIndex = ws.tabs.findIndex((t) => t.id === activeId);
    const next = tabs[oldIndex] ?? tabs[tabs.length - 1] ?? null;
    activeId = next?.id ?? null;
    // the new active tab is never hidden inside a collapsed group
    if (next) groups = expand(groups, next.groupId);
  }
  return normalized(ws, tabs, groups, activeId);
}

/** The tab ids `closeOthers`, `closeAfter`, `closeBefore` and `closeGroup` name. */
export function tabsToClose(
  ws: Workspace,
  which: 'others' | 'after' | 'before' | 'group',
  id: string,
): string[] {
  if (which === 'group') return ws.tabs.filter((t) => t.groupId === id).map((t) => t.id);
  const index = ws.tabs.findIndex((t) => t.id === id);
  if (index < 0) return [];
  const pick = (_t: TabRecord, i: number) =>
    which === 'others' ? i !== index : which === 'after' ? i > index : i < index;
  return ws.tabs.filter(pick).map((t) => t.id);
}

/**
 * Closes several tabs, keeping open those whose document has unsaved changes. Returns the new
 * workspace and how many were kept.
 */
export function closeMany<W extends Workspace>(
  ws: W,
  ids: readonly string[],
  isDirty: (fileId: string) => boolean,
): { ws: W; kept: number } {
  const listed = ws.tabs.filter((t) => ids.includes(t.id));
  const kept = listed.filter((t) => t.fileId !== null && isDirty(t.fileId));
  const closing = listed.filter((t) => !kept.includes(t)).map((t) => t.id);
  return { ws: closeTabs(ws, closing), kept: kept.length };
}

/** Merges fields; a change of page or page count is copied to the file's recent-files entry. */
export function updateTab<W extends WorkspaceWithRecents>(ws: W, id: string, partial: Partial<TabRecord>): W {
  const tab = ws.tabs.find((t) => t.id === id);
  if (!tab) return ws;
  const next = { ...tab, ...partial, id };
  let recents = ws.recents;
  if (next.fileId !== null && ('page' in partial || 'pageCount' in partial)) {
    recents = recents.map((r) => (r.id === next.fileId ? { ...r, page: next.page, pageCount: next.pageCount } : r));
  }
  const tabs = ws.tabs.map((t) => (t.id === id ? next : t));
  if ('groupId' in partial) return { ...normalized(ws, tabs, ws.groups, ws.activeId), recents };
  return { ...ws, tabs, recents };
}

/** The colour of a group created without one: the cycle by the number of existing groups. */
export function nextGroupColor(groupCount: number): AccentName {
  return GROUP_COLOR_CYCLE[groupCount % GROUP_COLOR_CYCLE.length];
}

/** A new group that the tab joins. Returns the new workspace and the group id. */
export function createGroup<W extends Workspace>(
  ws: W,
  tabId: string,
  name: string,
  color?: AccentName,
): { ws: W; groupId: string | null } {
  const tab = ws.tabs.find((t) => t.id === tabId);
  if (!tab) return { ws, groupId: null };
  const group: GroupRecord = {
    id: makeId('grp'),
    name,
    color: color ?? nextGroupColor(ws.groups.length),
    collapsed: false,
  };
  const tabs = ws.tabs.map((t) => (t.id === tabId ? { ...t, groupId: group.id } : t));
  return { ws: normalized(ws, tabs, [...ws.groups, group], ws.activeId), groupId: group.id };
}

/** Moves the tab to just after the last tab of the group; nothing if either is unknown or it is already there. */
export function moveToGroup<W extends Workspace>(ws: W, tabId: string, groupId: string): W {
  const tab = ws.tabs.find((t) => t.id === tabId);
  if (!tab || tab.groupId === groupId || !ws.groups.some((g) => g.id === groupId)) return ws;
  const rest = ws.tabs.filter((t) => t.id !== tabId);
  let last = -1;
  rest.forEach((t, i) => {
    if (t.groupId === groupId) last = i;
  });
  const tabs = [...rest];
  tabs.splice(last + 1, 0, { ...tab, groupId });
  return normalized(ws, tabs, ws.groups, ws.activeId);
}

/** The tab leaves its group and stands just after the group's last remaining tab. */
export function removeFromGroup<W extends Workspace>(ws: W, tabId: string): W {
  const tab = ws.tabs.find((t) => t.id === tabId);
  if (!tab || tab.groupId === null) return ws;
  const rest = ws.tabs.filter((t) => t.id !== tabId);
  let last = -1;
  rest.forEach((t, i) => {
    if (t.groupId === tab.groupId) last = i;
  });
  const tabs = [...rest];
  tabs.splice(last < 0 ? ws.tabs.indexOf(tab) : last + 1, 0, { ...tab, groupId: null });
  return normalized(ws, tabs, ws.groups, ws.activeId);
}

/** Every tab of the group leaves it; the group is dropped. */
export function ungroup<W extends Workspace>(ws: W, groupId: string): W {
  const tabs = ws.tabs.map((t) => (t.groupId === groupId ? { ...t, groupId: null } : t));
  return normalized(ws, tabs, ws.groups, ws.activeId);
}

export function updateGroup<W extends Workspace>(
  ws: W,
  groupId: string,
  partial: Partial<Pick<GroupRecord, 'name' | 'color'>>,
): W {
  if (!ws.groups.some((g) => g.id === groupId)) return ws;
  const change: Partial<GroupRecord> = {};
  if (partial.name !== undefined) change.name = partial.name;
  if (partial.color !== undefined) change.color = partial.color;
  return { ...ws, groups: ws.groups.map((g) => (g.id === groupId ? { ...g, ...change } : g)) };
}

/**
 * Collapses or expands a group. Collapsing the group of the active tab activates the first tab
 * after it outside the group, else the last tab outside the group, else the home screen.
 */
export function toggleGroupCollapsed<W extends Workspace>(ws: W, groupId: string): W {
  const group = ws.groups.find((g) => g.id === groupId);
  if (!group) return ws;
  let activeId = ws.activeId;
  const active = activeTab(ws);
  if (!group.collapsed && active && active.groupId === groupId) {
    const index = ws.tabs.indexOf(active);
    const outside = (t: TabRecord) => t.groupId !== groupId;
    const after = ws.tabs.slice(index + 1).find(outside);
    const lastOutside = [...ws.tabs].reverse().find(outside);
    activeId = (after ?? lastOutside)?.id ?? null;
  }
  let groups = ws.groups.map((g) => (g.id === groupId ? { ...g, collapsed: !g.collapsed } : g));
  const nextActive = ws.tabs.find((t) => t.id === activeId);
  if (nextActive && nextActive.groupId !== groupId) groups = expand(groups, nextActive.groupId);
  return { ...ws, groups, activeId };
}
