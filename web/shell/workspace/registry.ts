/** Modes and their tools, navigation panes, home tools and accent colours, in display order. */

export const MODE_IDS = ['read', 'comment', 'edit', 'organize', 'form', 'redact', 'protect', 'ai'] as const;
export type ModeId = (typeof MODE_IDS)[number];

export interface ToolDef {
  id: string;
  /** Has a style in `toolStyles`, shown by the comment inspector. */
  styled?: boolean;
  /** Opens this sheet instead of becoming the selected tool. */
  action?: string;
}

export const MODE_TOOLS: Record<ModeId, readonly ToolDef[]> = {
  read: [{ id: 'select' }, { id: 'hand' }],
  comment: [
    { id: 'select' },
    { id: 'highlight', styled: true },
    { id: 'underline', styled: true },
    { id: 'strikethrough', styled: true },
    { id: 'squiggly', styled: true },
    { id: 'textBox', styled: true },
    { id: 'note', styled: true },
    { id: 'pencil', styled: true },
    { id: 'highlighterPen', styled: true },
    { id: 'eraser' },
    { id: 'shapes', styled: true },
    { id: 'stamp', styled: true },
    { id: 'sticker' },
    { id: 'measure', styled: true },
  ],
  edit: [{ id: 'select' }, { id: 'text' }, { id: 'image' }, { id: 'link' }],
  organize: [{ id: 'insert' }, { id: 'rotate' }, { id: 'extract' }, { id: 'delete' }, { id: 'crop' }, { id: 'split' }],
  form: [
    { id: 'select' },
    { id: 'textField' },
    { id: 'checkbox' },
    { id: 'radio' },
    { id: 'dropdown' },
    { id: 'button' },
    { id: 'listbox' },
    { id: 'dateField' },
    { id: 'eSign', action: 'eSign' },
    { id: 'digitalId', action: 'sign' },
  ],
  redact: [
    { id: 'redactArea' },
    { id: 'redactText', action: 'redactFind' },
    { id: 'redactPages', action: 'redactPages' },
    { id: 'sanitize', action: 'sanitize' },
  ],
  protect: [
    { id: 'password', action: 'password' },
    { id: 'digitalId', action: 'sign' },
    { id: 'eSign', action: 'eSign' },
  ],
  ai: [{ id: 'chat' }, { id: 'summarize' }, { id: 'translate' }, { id: 'explain' }, { id: 'mindMap' }],
};

export function isMode(value: unknown): value is ModeId {
  return typeof value === 'string' && (MODE_IDS as readonly string[]).includes(value);
}

export function findTool(mode: ModeId, toolId: string | null): ToolDef | undefined {
  return toolId === null ? undefined : MODE_TOOLS[mode].find((tool) => tool.id === toolId);
}

/** The tool a tab gets when it enters `mode`: "select" where the mode has it, "redactArea" for redact. */
export function defaultTool(mode: ModeId): string | null {
  if (mode === 'read' || mode === 'comment' || mode === 'edit' || mode === 'form') return 'select';
  if (mode === 'redact') return 'redactArea';
  return null;
}

export const NAV_PANES = ['thumbnails', 'bookmarks', 'comments', 'attachments', 'forms', 'search', 'layers', 'signatures'] as const;
export type NavPane = (typeof NAV_PANES)[number];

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
  { id: 'scanner', tint: 'gray' },
  { id: 'portfolio', tint: 'yellow' },
  { id: 'print', tint: 'blue' },
];

export const ACCENTS = ['blue', 'purple', 'pink', 'red', 'orange', 'yellow', 'green', 'graphite'] as const;
export type Accent = (typeof ACCENTS)[number];

export const ACCENT_COLORS: Record<Accent, string> = {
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
export const GROUP_COLOR_CYCLE: readonly Accent[] = ['blue', 'purple', 'green', 'orange', 'pink', 'red', 'yellow', 'graphite'];

export const THEMES = ['light', 'dark', 'auto'] as const;
export type Theme = (typeof THEMES)[number];
