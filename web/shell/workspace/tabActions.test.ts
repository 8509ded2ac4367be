import { describe, expect, it } from 'vitest';
import type { GroupRecord, RecentEntry, TabRecord } from '../state/types';
import { completeTab } from '../state/tabs';
import {
  activate,
  addTab,
  closeMany,
  closeTabs,
  createGroup,
  moveToGroup,
  nextGroupColor,
  openDocument,
  removeFromGroup,
  tabsToClose,
  toggleGroupCollapsed,
  ungroup,
  updateTab,
  type WorkspaceWithRecents,
} from './tabActions';
import { registerMode } from './modeRegistry';

// New and stored tabs without a mode open in the reading mode, with its default tool.
registerMode({ id: 'read', order: 1, label: 'mode.read', icon: 'read', tools: [{ id: 'select' }], defaultTool: 'select', linksActive: true, reading: true });

/**
 * A workspace written as text: tabs left to right, "*" marks the active tab, ":G" the group,
 * and a group name in brackets after "|" is collapsed: "a b:G* c:G | [G]".
 */
function ws(text: string): WorkspaceWithRecents {
  const [strip, groupPart = ''] = text.split('|');
  const collapsed = new Set([...groupPart.matchAll(/\[(\w+)\]/g)].map((m) => m[1]));
  let activeId: string | null = null;
  const groups: GroupRecord[] = [];
  const tabs: TabRecord[] = strip
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .map((word) => {
      const m = /^(\w+)(?::(\w+))?(\*)?$/.exec(word)!;
      if (m[3]) activeId = m[1];
      const groupId = m[2] ?? null;
      if (groupId && !groups.some((g) => g.id === groupId))
        groups.push({ id: groupId, name: groupId, color: 'blue', collapsed: collapsed.has(groupId) });
      return completeTab({ id: m[1], title: m[1], fileId: `f-${m[1]}`, groupId });
    });
  return { tabs, groups, activeId, recents: [] };
}

function show(w: WorkspaceWithRecents): string {
  const strip = w.tabs.map((t) => `${t.id}${t.groupId ? `:${t.groupId}` : ''}${t.id === w.activeId ? '*' : ''}`).join(' ');
  const collapsed = w.groups.filter((g) => g.collapsed).map((g) => `[${g.id}]`);
  const known = w.groups.map((g) => g.id).sort().join(',');
  return `${strip}${collapsed.length ? ` | ${collapsed.join(' ')}` : ''} {${known}}`;
}

describe('tab and group actions', () => {
  const cases: [string, string, (w: WorkspaceWithRecents) => WorkspaceWithRecents, string][] = [
    ['closing the active middle tab activates the tab moving into its place', 'a b* c', (w) => closeTabs(w, ['b']), 'a c* {}'],
    ['closing the active last tab activates the new last tab', 'a b c*', (w) => closeTabs(w, ['c']), 'a b* {}'],
    ['closing the only tab shows the home screen', 'a*', (w) => closeTabs(w, ['a']), ' {}'],
    ['closing an inactive tab keeps the active one', 'a* b c', (w) => closeTabs(w, ['c']), 'a* b {}'],
    ['closing an unknown tab changes nothing', 'a* b', (w) => closeTabs(w, ['zz']), 'a* b {}'],
    ['closing the only tab of a group drops the group', 'a* b:G', (w) => closeTabs(w, ['b']), 'a* {}'],
    ['closing into a collapsed group expands it', 'a* b:G | [G]', (w) => closeTabs(w, ['a']), 'b:G* {G}'],
    ['a new tab with a grouped active tab joins the group after it', 'a:G* b:G c', (w) => addTab(w, { id: 'n', title: 'n' }), 'a:G n:G* b:G c {G}'],
    ['a new tab with an ungrouped active tab goes to the end', 'a* b:G c', (w) => addTab(w, { id: 'n', title: 'n' }), 'a b:G c n* {G}'],
    ['a new tab joining a collapsed group expands it', 'a:G* b:G | [G]', (w) => addTab(w, { id: 'n', title: 'n' }), 'a:G n:G* b:G {G}'],
    ['activating a tab of a collapsed group expands it', 'a* b:G | [G]', (w) => activate(w, 'b'), 'a b:G* {G}'],
    ['activating an unknown id changes nothing', 'a* b', (w) => activate(w, 'zz'), 'a* b {}'],
    ['activating null shows home', 'a* b', (w) => activate(w, null), 'a b {}'],
    ['collapsing the active group activates the next tab outside it', 'a b:G* c:G d', (w) => toggleGroupCollapsed(w, 'G'), 'a b:G c:G d* | [G] {G}'],
    ['collapsing the active group at the end activates the last tab outside it', 'a b c:G*', (w) => toggleGroupCollapsed(w, 'G'), 'a b* c:G | [G] {G}'],
    ['collapsing the only group shows home', 'a:G* b:G', (w) => toggleGroupCollapsed(w, 'G'), 'a:G b:G | [G] {G}'],
    ['expanding keeps the active tab', 'a* b:G | [G]', (w) => toggleGroupCollapsed(w, 'G'), 'a* b:G {G}'],
    ['removing the only tab of a group removes the group', 'a b:G*', (w) => removeFromGroup(w, 'b'), 'a b* {}'],
    ['a tab leaving its group stands after the remaining members', 'a:G* b:G c:G d', (w) => removeFromGroup(w, 'a'), 'b:G c:G a* d {G}'],
    ['moving to a group puts the tab after its last tab', 'a* b:G c:G d', (w) => moveToGroup(w, 'a', 'G'), 'b:G c:G a:G* d {G}'],
    ['moving into the group it is in changes nothing', 'a:G* b:G', (w) => moveToGroup(w, 'a', 'G'), 'a:G* b:G {G}'],
    ['moving into an unknown group changes nothing', 'a* b', (w) => moveToGroup(w, 'a', 'X'), 'a* b {}'],
    ['moving the last member of another group drops that group', 'a:H* b:G', (w) => moveToGroup(w, 'a', 'G'), 'b:G a:G* {G}'],
    ['ungrouping drops the group and keeps the order', 'x a:G* b:G', (w) => ungroup(w, 'G'), 'x a* b {}'],
  ];
  it.each(cases)('%s', (_name, before, action, after) => {
    expect(show(action(ws(before)))).toBe(after);
  });

  it('a new group takes the next colour of the cycle and the tab joins it', () => {
    const start = ws('a* b c:G');
    const { ws: next, groupId } = createGroup(start, 'b', 'New Group');
    const group = next.groups.find((g) => g.id === groupId)!;
    expect(group).toMatchObject({ name: 'New Group', color: 'purple', collapsed: false });
    expect(next.tabs.find((t) => t.id === 'b')!.groupId).toBe(groupId);
    expect(createGroup(start, 'b', 'x', 'red').ws.groups.at(-1)!.color).toBe('red');
    expect([0, 1, 2, 3, 4, 5, 6, 7, 8].map(nextGroupColor)).toEqual([
      'blue', 'purple', 'green', 'orange', 'pink', 'red', 'yellow', 'graphite', 'blue',
    ]);
  });

  it('close others, before, after and group name the right tabs', () => {
    const w = ws('a b:G c:G* d e');
    expect(tabsToClose(w, 'others', 'c')).toEqual(['a', 'b', 'd', 'e']);
    expect(tabsToClose(w, 'before', 'c')).toEqual(['a', 'b']);
    expect(tabsToClose(w, 'after', 'c')).toEqual(['d', 'e']);
    expect(tabsToClose(w, 'group', 'G')).toEqual(['b', 'c']);
    expect(tabsToClose(w, 'after', 'zz')).toEqual([]);
  });

  it('closing several tabs keeps those with unsaved changes open', () => {
    const dirty = new Set(['f-b', 'f-d']);
    const { ws: next, kept } = closeMany(activate(ws('a b c* d e'), 'c'), tabsToClose(ws('a b c d e'), 'others', 'c'), (f) =>
      dirty.has(f),
    );
    expect(kept).toBe(2);
    expect(show(next)).toBe('b c* d {}');
  });

  it('opening a file that already has a tab activates it instead of adding one', () => {
    const w = ws('a* b');
    const next = openDocument(w, { title: 'B again', fileId: 'f-b', fileSize: 10 });
    expect(show(next)).toBe('a b* {}');
  });

  it('a new document tab starts at the remembered page with the remembered page count', () => {
    const recent: RecentEntry = { id: 'f-n', name: 'n.pdf', size: 5, starred: false, openedAt: 1, page: 7, pageCount: 12 };
    const w = { ...ws('a*'), recents: [recent] };
    const tab = openDocument(w, { title: 'n.pdf', fileId: 'f-n', fileSize: 5 }).tabs.at(-1)!;
    expect(tab).toMatchObject({ page: 7, pageCount: 12, mode: 'read', tool: 'select', fileSize: 5 });
    expect(openDocument(w, { title: 'n.pdf', fileId: 'f-n', fileSize: 5, page: 2 }).tabs.at(-1)!.page).toBe(2);
    expect(openDocument(ws(''), { title: 'x', fileId: 'f-x', fileSize: null }).tabs[0].page).toBe(1);
  });

  it('a page change is copied into the recent-files entry', () => {
    const recent: RecentEntry = { id: 'f-a', name: 'a.pdf', size: 5, starred: true, openedAt: 1 };
    const w = { ...ws('a*'), recents: [recent] };
    const next = updateTab(w, 'a', { page: 4, pageCount: 9 });
    expect(next.recents[0]).toMatchObject({ page: 4, pageCount: 9, starred: true });
    expect(updateTab(w, 'a', { zoom: 2 }).recents[0]).toBe(recent);
  });
});
