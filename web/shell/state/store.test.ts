import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../storage/testing/memoryStorage';
import { createAppStore, MAX_RECENTS, PERSISTED_DEFAULTS, SEARCH_DEFAULTS } from './store';
import { samePageAside, selectActiveTab, selectSearch, selectToolStyle } from './selectors';
import { normalizeTabsAndGroups, completeTab } from './tabs';
import type { GroupRecord } from './types';
import { registerMode } from '../workspace/modeRegistry';

// New and stored tabs without a mode open in the reading mode, with its default tool.
registerMode({ id: 'read', order: 1, label: 'mode.read', icon: 'read', tools: [{ id: 'select' }], defaultTool: 'select', linksActive: true, reading: true });

let storage: MemoryStorage;

beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const stored = (state: unknown, version = 2) => JSON.stringify({ state, version });
const group = (id: string): GroupRecord => ({ id, name: id, color: 'green', collapsed: false });

describe('loading "pagora.prefs"', () => {
  const cases: { name: string; raw: string | null; expect: (s: ReturnType<ReturnType<typeof createAppStore>['getState']>) => void }[] = [
    {
      name: 'missing key gives the defaults (home screen, auto theme, blue accent, panels open)',
      raw: null,
      expect: (s) => {
        expect(s.tabs).toEqual([]);
        expect(s.activeId).toBeNull();
        expect([s.theme, s.accent, s.sidebarOpen, s.inspectorOpen]).toEqual(['auto', 'blue', true, true]);
      },
    },
    {
      name: 'unreadable JSON gives the defaults',
      raw: '{not json',
      expect: (s) => expect({ ...s, ...PERSISTED_DEFAULTS }).toEqual(s),
    },
    {
      name: 'a value without state gives the defaults',
      raw: '"hello"',
      expect: (s) => expect(s.theme).toBe('auto'),
    },
    {
      name: 'stored fields overlay the defaults and tabs are completed',
      raw: stored({ theme: 'dark', tabs: [{ id: 't1', title: 'a.pdf', fileId: 'a:1:2', page: 4 }], activeId: 't1' }),
      expect: (s) => {
        expect(s.theme).toBe('dark');
        expect(s.accent).toBe('blue');
        expect(s.tabs[0]).toMatchObject({ id: 't1', page: 4, mode: 'read', tool: 'select', zoom: 1, fit: 'auto', cover: true, groupId: null });
        expect(s.activeId).toBe('t1');
      },
    },
    {
      name: 'an active id naming no tab becomes null',
      raw: stored({ tabs: [{ id: 't1', title: 'a' }], activeId: 'gone' }),
      expect: (s) => expect(s.activeId).toBeNull(),
    },
    {
      name: 'a group without tabs is dropped and grouped tabs are made contiguous',
      raw: stored({
        tabs: [
          { id: 'a', title: 'a', groupId: 'g1' },
          { id: 'b', title: 'b' },
          { id: 'c', title: 'c', groupId: 'g1' },
        ],
        groups: [group('g1'), group('empty')],
      }),
      expect: (s) => {
        expect(s.groups.map((g) => g.id)).toEqual(['g1']);
        expect(s.tabs.map((t) => t.id)).toEqual(['a', 'c', 'b']);
      },
    },
    {
      name: 'transient fields in storage are not taken over',
      raw: stored({ toast: { id: 1, text: 'x' }, paletteOpen: true }),
      expect: (s) => expect([s.toast, s.paletteOpen]).toEqual([null, false]),
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      if (c.raw !== null) storage.setItem('pagora.prefs', c.raw);
      c.expect(createAppStore().getState());
    });
  }

  it('takes over another version unchanged and writes it back at once as version 2', () => {
    storage.setItem('pagora.prefs', stored({ accent: 'pink', recents: [{ id: 'f', name: 'f.pdf', size: 3, starred: true, openedAt: 1 }] }, 1));
    const s = createAppStore().getState();
    expect(s.accent).toBe('pink');
    const written = JSON.parse(storage.getItem('pagora.prefs')!);
    expect(written.version).toBe(2);
    expect(written.state.accent).toBe('pink');
    expect(written.state.recents[0].starred).toBe(true);
  });

  it('writes only persisted fields, whole, on every change', () => {
    const store = createAppStore();
    store.getState().setPref('theme', 'dark');
    store.getState().setUi({ paletteOpen: true });
    const written = JSON.parse(storage.getItem('pagora.prefs')!);
    expect(written.version).toBe(2);
    expect(Object.keys(written.state).sort()).toEqual(Object.keys(PERSISTED_DEFAULTS).sort());
    expect(written.state.theme).toBe('dark');
  });
});

describe('local storage failures', () => {
  it('keeps working from memory when local storage refuses reads and writes', () => {
    storage.failReads = true;
    storage.failWrites = true;
    const store = createAppStore();
    expect(store.getState().theme).toBe('auto');
    expect(() => store.getState().setPref('accent', 'red')).not.toThrow();
    expect(store.getState().accent).toBe('red');
  });

  it('a full local storage still gets everything but the recent-file previews', () => {
    const store = createAppStore();
    storage.quota = 2000;
    store.getState().addRecent({ id: 'a', name: 'a.pdf', size: 1 });
    store.getState().updateRecent('a', { thumb: `data:image/jpeg;base64,${'A'.repeat(5000)}`, page: 2 });
    store.getState().setPref('accent', 'orange');
    const written = JSON.parse(storage.getItem('pagora.prefs')!);
    expect(written.state.accent).toBe('orange');
    expect(written.state.recents[0]).toMatchObject({ id: 'a', page: 2, thumb: null });
    // The window itself keeps the preview.
    expect(store.getState().recents[0].thumb).toMatch(/^data:/);
  });

  it('keeps working when local storage is missing entirely', () => {
    vi.stubGlobal('localStorage', undefined);
    const store = createAppStore();
    store.getState().addRecent({ id: 'x', name: 'x.pdf', size: 1 });
    expect(store.getState().recents).toHaveLength(1);
  });
});

describe('recent files', () => {
  it('keeps at most 30, newest first, dropping the oldest', () => {
    const store = createAppStore();
    for (let i = 1; i <= MAX_RECENTS + 1; i++) store.getState().addRecent({ id: `f${i}`, name: `${i}.pdf`, size: i });
    const ids = store.getState().recents.map((r) => r.id);
    expect(ids).toHaveLength(MAX_RECENTS);
    expect(ids[0]).toBe('f31');
    expect(ids).not.toContain('f1');
  });

  it('re-opening moves the entry to the front and keeps its star, page and preview', () => {
    vi.useFakeTimers({ now: 1000 });
    const store = createAppStore();
    const { addRecent, toggleStar, updateRecent } = store.getState();
    addRecent({ id: 'a', name: 'a.pdf', size: 1 });
    addRecent({ id: 'b', name: 'b.pdf', size: 2 });
    toggleStar('a');
    updateRecent('a', { page: 3, pageCount: 9, thumb: 'data:image/jpeg;base64,x' });
    vi.setSystemTime(5000);
    addRecent({ id: 'a', name: 'a2.pdf', size: 7 });
    const [first, second] = store.getState().recents;
    expect(first).toEqual({ id: 'a', name: 'a2.pdf', size: 7, starred: true, openedAt: 5000, page: 3, pageCount: 9, thumb: 'data:image/jpeg;base64,x' });
    expect(second.id).toBe('b');
    expect(second.starred).toBe(false);
  });

  it('changes to unknown ids leave the list alone; removeRecent removes', () => {
    const store = createAppStore();
    store.getState().addRecent({ id: 'a', name: 'a.pdf', size: 1 });
    const before = store.getState().recents;
    store.getState().toggleStar('zz');
    store.getState().updateRecent('zz', { page: 2 });
    expect(store.getState().recents).toBe(before);
    store.getState().removeRecent('a');
    expect(store.getState().recents).toEqual([]);
  });
});

describe('tool styles', () => {
  it('merges base, tool defaults and user changes, storing only the changes', () => {
    const store = createAppStore();
    expect(selectToolStyle(store.getState(), 'highlighterPen')).toMatchObject({ color: '#FFD60A', thickness: 12, opacity: 0.5, fontSize: 14, stamp: 'Approved' });
    expect(selectToolStyle(store.getState(), 'eraser').color).toBe('#FF3B30');
    store.getState().setToolStyle('highlighterPen', { color: '#0A84FF' });
    store.getState().setToolStyle('highlighterPen', { thickness: 20 });
    expect(store.getState().toolStyles).toEqual({ highlighterPen: { color: '#0A84FF', thickness: 20 } });
    expect(selectToolStyle(store.getState(), 'highlighterPen')).toMatchObject({ color: '#0A84FF', thickness: 20, opacity: 0.5 });
    // "toString" is not a tool: no prototype fields leak into the style.
    expect(selectToolStyle(store.getState(), 'toString').color).toBe('#FF3B30');
  });
});

describe('interface fields', () => {
  it('a toast shows for 2800 ms and a newer one replaces it with its own full time', () => {
    vi.useFakeTimers();
    const store = createAppStore();
    store.getState().showToast('one');
    vi.advanceTimersByTime(2000);
    store.getState().showToast('two');
    vi.advanceTimersByTime(2000);
    expect(store.getState().toast?.text).toBe('two');
    vi.advanceTimersByTime(800);
    expect(store.getState().toast).toBeNull();
  });

  it('search state merges over the defaults per tab; the active tab selector follows activeId', () => {
    const store = createAppStore();
    expect(selectSearch(store.getState(), 't')).toEqual(SEARCH_DEFAULTS);
    store.getState().setSearch('t', { query: 'abc' });
    store.getState().setSearch('t', { status: 'done' });
    expect(selectSearch(store.getState(), 't')).toEqual({ ...SEARCH_DEFAULTS, query: 'abc', status: 'done' });
    expect(selectActiveTab(store.getState())).toBeNull();
    const tab = completeTab({ id: 't', title: 'x' });
    store.setState({ tabs: [tab], activeId: 't' });
    expect(selectActiveTab(store.getState())).toBe(tab);
  });
});

describe('normalising tabs and groups', () => {
  const t = (id: string, groupId: string | null = null) => completeTab({ id, title: id, groupId });
  it.each([
    { tabs: [t('a', 'g'), t('b'), t('c', 'g'), t('d', 'h'), t('e', 'g')], order: 'a c e b d', groups: 'g h' },
    { tabs: [t('b'), t('a', 'g'), t('c', 'h'), t('d', 'g')], order: 'b a d c', groups: 'g h' },
    { tabs: [t('a'), t('b', 'h')], order: 'a b', groups: 'h' },
  ])('orders $order', ({ tabs, order, groups }) => {
    const result = normalizeTabsAndGroups(tabs, [group('g'), group('h'), group('x')]);
    expect(result.tabs.map((x) => x.id).join(' ')).toBe(order);
    expect(result.groups.map((g) => g.id).join(' ')).toBe(groups);
  });

  it('a tab naming a missing group leaves it; unchanged input comes back as is', () => {
    const tabs = [t('a', 'missing'), t('b')];
    const r = normalizeTabsAndGroups(tabs, []);
    expect(r.tabs[0].groupId).toBeNull();
    const same = [t('a', 'g'), t('b')];
    const groups = [group('g')];
    const r2 = normalizeTabsAndGroups(same, groups);
    expect(r2.tabs).toBe(same);
    expect(r2.groups).toBe(groups);
  });
});

describe('the frame\'s tab record', () => {
  it('counts a tab as unchanged when only its current page moved', () => {
    const tab = completeTab({ id: 't', title: 'x', page: 3 });
    expect(samePageAside(tab, { ...tab, page: 9 })).toBe(true);
    expect(samePageAside(tab, { ...tab, zoom: 2 })).toBe(false);
    expect(samePageAside(tab, { ...tab, title: 'y', page: 9 })).toBe(false);
  });
});
