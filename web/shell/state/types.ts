/**
 * Shapes of the central store: persisted preferences and workspace, transient interface fields,
 * tab and group records, recent-files entries, tool styles and per-tab search state.
 */

export type ThemePref = 'light' | 'dark' | 'auto';
export type AccentName = 'blue' | 'purple' | 'pink' | 'red' | 'orange' | 'yellow' | 'green' | 'graphite';
export type ReadingTheme = 'normal' | 'sepia' | 'night';

/** A registered mode's id ("read", "organize", …); modes are contributions, see modeRegistry.ts. */
export type ModeId = string;
export type FitMode = 'auto' | 'width' | 'page' | null;
export type SpreadMode = 'single' | 'double';
export type NavPaneId =
  | 'thumbnails'
  | 'bookmarks'
  | 'comments'
  | 'attachments'
  | 'forms'
  | 'search'
  | 'layers'
  | 'signatures';

/** One tab of the tab strip. Stored tabs are completed with `TAB_DEFAULTS` when loaded. */
export interface TabRecord {
  id: string;
  /** Display name of the document ("Untitled" for a new blank document). */
  title: string;
  fileId: string | null;
  /** Bytes, or null for a blank document. */
  fileSize: number | null;
  pageCount: number | null;
  groupId: string | null;
  mode: ModeId;
  /** Selected tool of the mode, or null for none. */
  tool: string | null;
  zoom: number;
  fit: FitMode;
  navPane: NavPaneId;
  /** 1-based. */
  page: number;
  /** View rotation in degrees (0, 90, 180, 270). */
  rotation: number;
  spread: SpreadMode;
  cover: boolean;
}

export interface GroupRecord {
  id: string;
  name: string;
  color: AccentName;
  collapsed: boolean;
}

export interface RecentEntry {
  /** File id. */
  id: string;
  name: string;
  size: number;
  starred: boolean;
  /** Milliseconds of the last opening. */
  openedAt: number;
  page?: number;
  pageCount?: number | null;
  /** JPEG data URL of page 1, or absent until made (a save clears it). */
  thumb?: string | null;
}

export interface ToolStyle {
  color: string;
  opacity: number;
  thickness: number;
  fill: string | null;
  fontSize: number;
  dashed: boolean;
  shape: string;
  measure: string;
  measureUnit: string;
  measureScale: number;
  stamp: string;
  stampDate: boolean;
  emoji: string;
}

export type SearchStatus = 'idle' | 'searching' | 'done';

/** A text hit of find-in-document, as kept in a tab's search state. */
export interface SearchHit {
  /** "{page}:{n}", n counting from 0 within the page; pattern hits use "{page}:p{n}". */
  id: string;
  /** 1-based page number. */
  page: number;
  /** PDF-space rectangles [x1, y1, x2, y2], one per text item the hit touches. */
  rects: [number, number, number, number][];
  /** Where the hit lies in the page text ([start, end)), so its boxes can be measured again once the page's fonts are loaded. */
  span?: [number, number];
  /** The match with some context on either side. */
  snippet: { before: string; match: string; after: string };
}

export interface SearchState {
  query: string;
  caseSensitive: boolean;
  wholeWord: boolean;
  status: SearchStatus;
  scanned: number;
  hits: SearchHit[];
  active: number;
}

export interface Toast {
  id: number;
  text: string;
}

export type HomeSection = 'recent' | 'starred' | 'cloud' | 'shared' | 'agreements' | 'trash';

/** Fields written to "pagora.prefs". */
export interface PersistedState {
  theme: ThemePref;
  accent: AccentName;
  sidebarOpen: boolean;
  inspectorOpen: boolean;
  showModeLabels: boolean;
  reduceTransparency: boolean;
  readingTheme: ReadingTheme;
  /** Empty: comments are attributed to "pagora". */
  commentAuthor: string;
  /** Only the values the user changed, per comment tool id; read through `toolStyleOf`. */
  toolStyles: Record<string, Partial<ToolStyle>>;
  tabs: TabRecord[];
  groups: GroupRecord[];
  /** Null shows the home screen. */
  activeId: string | null;
  /** Newest first, at most `MAX_RECENTS`. */
  recents: RecentEntry[];
}

/** Preference fields set through `setPref`. */
export type PrefKey =
  | 'theme'
  | 'accent'
  | 'sidebarOpen'
  | 'inspectorOpen'
  | 'showModeLabels'
  | 'reduceTransparency'
  | 'readingTheme'
  | 'commentAuthor'
  | 'toolStyles';
export type Prefs = Pick<PersistedState, PrefKey>;

/** Interface fields of this window; never written. */
export interface TransientState {
  homeSection: HomeSection;
  paletteOpen: boolean;
  prefsOpen: boolean;
  propertiesOpen: boolean;
  renameGroupId: string | null;
  slideshowTabId: string | null;
  closeConfirmTabId: string | null;
  /** Open page-design sheet ("watermark", "background", "headerFooter", "bates"), or null. */
  designSheet: string | null;
  linkSheet: Record<string, unknown> | null;
  /** Open tool sheet ("convert", "ocr", "compress", "batch", "createPdf", "password", …), or null. */
  toolSheet: string | null;
  batchAction: string | null;
  compare: Record<string, unknown> | null;
  readingAloudTabId: string | null;
  toast: Toast | null;
  ocrDismissed: string[];
  dragging: boolean;
  /** Per tab id; a tab without an entry has `SEARCH_DEFAULTS`. */
  search: Record<string, SearchState>;
}

export interface StoreActions {
  setPref<K extends PrefKey>(key: K, value: Prefs[K]): void;
  setUi(partial: Partial<TransientState>): void;
  /** Shows the toast for 2800 ms; a newer toast replaces it. */
  showToast(text: string): void;
  addRecent(entry: { id: string; name: string; size: number }): void;
  updateRecent(id: string, partial: Partial<Omit<RecentEntry, 'id'>>): void;
  toggleStar(id: string): void;
  removeRecent(id: string): void;
  setToolStyle(tool: string, partial: Partial<ToolStyle>): void;
  setSearch(tabId: string, partial: Partial<SearchState>): void;
}

export type AppState = PersistedState & TransientState & StoreActions;
