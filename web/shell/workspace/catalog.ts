/**
 * Fixed lists of the workspace, in display order: navigation panes, accent colours and themes.
 * Modes and tools are contributions (modeRegistry.ts, toolRegistry.ts).
 */
import type { AccentName, NavPaneId, ThemePref } from '../state/types';


export const NAV_PANES: readonly NavPaneId[] = ['thumbnails', 'bookmarks', 'comments', 'attachments', 'forms', 'search', 'layers', 'signatures'];

export const ACCENTS: readonly AccentName[] = ['blue', 'purple', 'pink', 'red', 'orange', 'yellow', 'green', 'graphite'];

export const ACCENT_COLORS: Record<AccentName, string> = {
  blue: '#007AFF',
  purple: '#AF52DE',
  pink: '#FF2D55',
  red: '#FF3B30',
  orange: '#FF9500',
  yellow: '#FFCC00',
  green: '#34C759',
  graphite: '#8E8E93',
};

/** Colours given to new groups without a chosen colour, by the number of existing groups. */
export const GROUP_COLOR_CYCLE: readonly AccentName[] = ['blue', 'purple', 'green', 'orange', 'pink', 'red', 'yellow', 'graphite'];

export const THEMES: readonly ThemePref[] = ['light', 'dark', 'auto'];
