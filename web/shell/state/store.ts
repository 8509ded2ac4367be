/**
 * The central store of a window: preferences, tabs, groups and recent files persisted under
 * "pagora.prefs" (version 2), plus transient interface fields. Tab and group actions live with
 * the workspace and change the store through `setState`, normalising with `./tabs`.
 */
import { create } from 'zustand';
import { jsonStorage, persisted, prefsStateStorage, PREFS_KEY } from '../storage/local';
import { completeTabs, normalizeTabsAndGroups, readGroups } from './tabs';
import type { AppState, PersistedState, RecentEntry, SearchState, TransientState } from './types';

export const PREFS_VERSION = 2;
export const MAX_RECENTS = 30;
export const TOAST_MS = 2800;

export const PERSISTED_DEFAULTS: Readonly<PersistedState> = Object.freeze({
  theme: 'auto',
  accent: 'blue',
  sidebarOpen: true,
  inspectorOpen: true,
  showModeLabels: true,
  reduceTransparency: false,
  readingTheme: 'normal',
  commentAuthor: '',
  toolStyles: {},
  tabs: [],
  groups: [],
  activeId: null,
  recents: [],
});

export const SEARCH_DEFAULTS: Readonly<SearchState> = Object.freeze({
  query: '',
  caseSensitive: false,
  wholeWord: false,
  status: 'idle',
  scanned: 0,
  hits: [],
  active: -1,
});

export function transientDefaults(): TransientState {
  return {
    homeSection: 'recent',
    paletteOpen: false,
    prefsOpen: false,
    propertiesOpen: false,
    renameGroupId: null,
    slideshowTabId: null,
    closeConfirmTabId: null,
    designSheet: null,
    linkSheet: null,
    toolSheet: null,
    batchAction: null,
    compare: null,
    readingAloudTabId: null,
    toast: null,
    ocrDismissed: [],
    dragging: false,
    search: {},
  };
}

const PERSISTED_KEYS = Object.keys(PERSISTED_DEFAULTS) as (keyof PersistedState)[];

/** Whether a file's tab is left out of the stored session; set by the session layer. */
let leftOut: (fileId: string) => boolean = () => false;

/**
 * Tabs of files that failed to open for good (not a PDF) stay in this window, with their message,
 * but a restored session does not bring them back.
 */
export function leaveOutOfStoredTabs(predicate: (fileId: string) => boolean): void {
  leftOut = predicate;
}

/** The fields written to "pagora.prefs". */
export function partializePrefs(state: PersistedState): PersistedState {
  const out = {} as Record<keyof PersistedState, unknown>;
  for (const key of PERSISTED_KEYS) out[key] = state[key];
  const tabs = state.tabs.filter((tab) => tab.fileId === null || !leftOut(tab.fileId));
  if (tabs.length !== state.tabs.length) {
    out.tabs = tabs;
    if (!tabs.some((tab) => tab.id === state.activeId)) out.activeId = null;
  }
  return out as PersistedState;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function readRecents(stored: unknown): RecentEntry[] {
  if (!Array.isArray(stored)) return [];
  return stored.filter((r): r is RecentEntry => isObject(r) && typeof r.id === 'string');
}

/**
 * Loading: the current state (defaults) overlaid by the stored persisted fields, then by the
 * completed and normalised tabs, the groups that still have tabs, and an active id that names a
 * remaining tab (else null). Missing or unreadable stored state leaves the defaults.
 */
export function mergeStoredPrefs<S extends PersistedState>(stored: unknown, current: S): S {
  if (!isObject(stored)) return current;
  const picked: Partial<PersistedState> = {};
  for (const key of PERSISTED_KEYS) {
    if (key in stored && stored[key] !== undefined) (picked as Record<string, unknown>)[key] = stored[key];
  }
  if (!isObject(picked.toolStyles)) delete picked.toolStyles;
  const { tabs, groups } = normalizeTabsAndGroups(completeTabs(stored.tabs), readGroups(stored.groups));
  const activeId =
    typeof stored.activeId === 'string' && tabs.some((t) => t.id === stored.activeId) ? stored.activeId : null;
  return { ...current, ...picked, tabs, groups, activeId, recents: readRecents(stored.recents) };
}

export function createAppStore() {
  let toastTimer: ReturnType<typeof setTimeout> | undefined;
  let toastSeq = 0;

  return create<AppState>()(
    persisted<AppState, [], [], PersistedState>(
      (set, get) => ({
        ...PERSISTED_DEFAULTS,
        ...transientDefaults(),

        setPref: (key, value) => set({ [key]: value } as Partial<AppState>),

        setUi: (partial) => set(partial),

        showToast: (text) => {
          const toast = { id: ++toastSeq, text };
          if (toastTimer !== undefined) clearTimeout(toastTimer);
          set({ toast });
          toastTimer = setTimeout(() => {
            toastTimer = undefined;
            if (get().toast?.id === toast.id) set({ toast: null });
          }, TOAST_MS);
        },

        addRecent: ({ id, name, size }) =>
          set((s) => {
            const existing = s.recents.find((r) => r.id === id);
            const entry: RecentEntry = { ...(existing ?? { starred: false }), id, name, size, openedAt: Date.now() };
            const rest = s.recents.filter((r) => r.id !== id);
            return { recents: [entry, ...rest].slice(0, MAX_RECENTS) };
          }),

        updateRecent: (id, partial) =>
          set((s) => {
            if (!s.recents.some((r) => r.id === id)) return s;
            return { recents: s.recents.map((r) => (r.id === id ? { ...r, ...partial, id } : r)) };
          }),

        toggleStar: (id) =>
          set((s) => {
            if (!s.recents.some((r) => r.id === id)) return s;
            return { recents: s.recents.map((r) => (r.id === id ? { ...r, starred: !r.starred } : r)) };
          }),

        removeRecent: (id) =>
          set((s) => {
            if (!s.recents.some((r) => r.id === id)) return s;
            return { recents: s.recents.filter((r) => r.id !== id) };
          }),

        setToolStyle: (tool, partial) =>
          set((s) => ({ toolStyles: { ...s.toolStyles, [tool]: { ...s.toolStyles[tool], ...partial } } })),

        setSearch: (tabId, partial) =>
          set((s) => ({
            search: { ...s.search, [tabId]: { ...SEARCH_DEFAULTS, ...s.search[tabId], ...partial } },
          })),
      }),
      {
        name: PREFS_KEY,
        version: PREFS_VERSION,
        storage: jsonStorage<PersistedState>(prefsStateStorage),
        partialize: partializePrefs,
        // Other versions are taken over as they are and written back at once.
        migrate: (state) => state as PersistedState,
        merge: (stored, current) => mergeStoredPrefs(stored, current),
      },
    ),
  );
}

export type AppStore = ReturnType<typeof createAppStore>;

/** The central store of this window; loaded from "pagora.prefs" when this module is first imported. */
export const useAppStore: AppStore = createAppStore();

