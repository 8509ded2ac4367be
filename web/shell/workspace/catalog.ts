/**
 * Fixed lists of the workspace, in display order: navigation panes, home tools, accent colours and
 * themes. Modes and their tools are contributions (modeRegistry.ts).
 */
import type { AccentName, ModeId, NavPaneId, ThemePref } from '../state/types';


export const NAV_PANES: readonly NavPaneId[] = ['thumbnails', 'bookmarks', 'comments', 'attachments', 'forms', 'search', 'layers', 'signatures'];

export interface HomeTool {
  id: string;
  /** Switches the active tab to this mode. */
  mode?: ModeId;
  /** Opens this sheet. */
  sheet?: string;
  batchAction?: string;
  needsDocument?: boolean;
  ai?: boolean;
  tint: string;
}

export const HOME_TOOLS: readonly HomeTool[] = [
  { id: 'edit', mode: 'edit', needsDocument: true, tint: 'blue' },
  { id: 'chat', mode: 'ai', ai: true, tint: 'purple' },
  { id: 'convert', sheet: 'convert', tint: 'orange' },
  { id: 'ocr', sheet: 'ocr', needsDocument: true, tint: 'teal' },
  { id: 'translate', sheet: 'translateDoc', needsDocument: true, ai: true, tint: 'indigo' },
  { id: 'compress', sheet: 'compress', needsDocument: true, tint: 'green' },
  { id: 'merge', sheet: 'batch', batchAction: 'merge', tint: 'pink' },
  { id: 'split', sheet: 'batch', batchAction: 'split', tint: 'orange' },
  { id: 'compare', sheet: 'compare', tint: 'teal' },
  { id: 'protect', mode: 'protect', needsDocument: true, tint: 'red' },
  { id: 'sign', mode: 'form', needsDocument: true, tint: 'indigo' },
  { id: 'batch', sheet: 'batch', tint: 'gray' },
  { id: 'create', sheet: 'createPdf', tint: 'red' },
  // Sheets no feature provides yet: their tiles show unavailable until one registers them.
  { id: 'scanner', sheet: 'scanner', tint: 'gray' },
  { id: 'portfolio', sheet: 'portfolio', tint: 'yellow' },
  { id: 'print', sheet: 'print', needsDocument: true, tint: 'blue' },
];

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
