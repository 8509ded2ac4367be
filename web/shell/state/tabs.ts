/**
 * Tab and group records: defaults, completion of stored tabs and the invariants restored after
 * every change of the tab list (pure functions; the tab and group actions build on them).
 */
import { makeId } from '../ids';
import { defaultToolOf, readingMode } from '../workspace/modeRegistry';
import type { GroupRecord, TabRecord } from './types';

/**
 * Defaults every stored or new tab is completed with (`id` is made fresh, `title` has none); a tab
 * without a mode opens in the reading mode with that mode's default tool.
 */
export const TAB_DEFAULTS: Omit<TabRecord, 'id' | 'title' | 'mode' | 'tool'> = {
  fileId: null,
  fileSize: null,
  pageCount: null,
  groupId: null,
  zoom: 1,
  fit: 'auto',
  navPane: 'thumbnails',
  page: 1,
  rotation: 0,
  spread: 'single',
  cover: true,
};

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A full tab record from a partial one: the defaults overlaid by the given fields. */
export function completeTab(partial: Partial<TabRecord>): TabRecord {
  const mode = typeof partial.mode === 'string' && partial.mode !== '' ? partial.mode : readingMode();
  const tool = partial.tool !== undefined ? partial.tool : defaultToolOf(mode);
  const tab: TabRecord = { ...TAB_DEFAULTS, id: '', title: '', ...partial, mode, tool };
  if (typeof tab.id !== 'string' || tab.id === '') tab.id = makeId('tab');
  if (typeof tab.title !== 'string') tab.title = String(tab.title ?? '');
  return tab;
}

/** Completes a stored tab list; entries that are not objects are skipped. */
export function completeTabs(stored: unknown): TabRecord[] {
  if (!Array.isArray(stored)) return [];
  return stored.filter(isObject).map((t) => completeTab(t as Partial<TabRecord>));
}

/**
 * Restores the tab/group invariants: the tabs of one group stand together, at the place and in
 * the order of the group's first tab; a group that no tab references is dropped; a tab naming a
 * group that does not exist leaves the group. Returns the inputs themselves when nothing changes.
 */
export function normalizeTabsAndGroups(
  tabs: readonly TabRecord[],
  groups: readonly GroupRecord[],
): { tabs: TabRecord[]; groups: GroupRecord[] } {
  const known = new Set(groups.map((g) => g.id));
  let changed = false;
  const cleaned = tabs.map((t) => {
    if (t.groupId !== null && !known.has(t.groupId)) {
      changed = true;
      return { ...t, groupId: null };
    }
    return t;
  });

  const members = new Map<string, TabRecord[]>();
  for (const t of cleaned) {
    if (t.groupId === null) continue;
    const list = members.get(t.groupId);
    if (list) list.push(t);
    else members.set(t.groupId, [t]);
  }

  const ordered: TabRecord[] = [];
  const placed = new Set<string>();
  for (const t of cleaned) {
    if (t.groupId === null) ordered.push(t);
    else if (!placed.has(t.groupId)) {
      placed.add(t.groupId);
      ordered.push(...members.get(t.groupId)!);
    }
  }
  if (!changed) changed = ordered.some((t, i) => t !== tabs[i]);

  const keptGroups = groups.filter((g) => members.has(g.id));
  const groupsChanged = keptGroups.length !== groups.length;
  return {
    tabs: changed ? ordered : (tabs as TabRecord[]),
    groups: groupsChanged ? keptGroups : (groups as GroupRecord[]),
  };
}

/** Stored groups: objects with a text id, otherwise skipped. */
export function readGroups(stored: unknown): GroupRecord[] {
  if (!Array.isArray(stored)) return [];
  return stored.filter((g): g is GroupRecord => isObject(g) && typeof g.id === 'string');
}
