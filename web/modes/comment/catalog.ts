/** Fixed lists of Comment mode: swatches, preset stamps, stickers, shapes and measurement units. */

export const SWATCHES: ReadonlyArray<{ key: string; color: string }> = [
  { key: 'yellow', color: '#FFD60A' },
  { key: 'green', color: '#30D158' },
  { key: 'cyan', color: '#64D2FF' },
  { key: 'blue', color: '#0A84FF' },
  { key: 'purple', color: '#BF5AF2' },
  { key: 'pink', color: '#FF375F' },
  { key: 'red', color: '#FF3B30' },
  { key: 'black', color: '#1C1C1E' },
];

/** None, the eight colours and white. */
export const FILL_SWATCHES: ReadonlyArray<{ key: string; color: string | null }> = [
  { key: 'none', color: null },
  ...SWATCHES,
  { key: 'white', color: '#FFFFFF' },
];

export interface StampPreset {
  key: string;
  label: string;
  color: string;
}

export const STAMP_PRESETS: readonly StampPreset[] = [
  { key: 'approved', label: 'Approved', color: '#248A3D' },
  { key: 'reviewed', label: 'Reviewed', color: '#0A64D8' },
  { key: 'final', label: 'Final', color: '#248A3D' },
  { key: 'completed', label: 'Completed', color: '#248A3D' },
  { key: 'draft', label: 'Draft', color: '#0A64D8' },
  { key: 'forComment', label: 'For Comment', color: '#0A64D8' },
  { key: 'confidential', label: 'Confidential', color: '#D70015' },
  { key: 'notApproved', label: 'Not Approved', color: '#D70015' },
  { key: 'rejected', label: 'Rejected', color: '#D70015' },
  { key: 'void', label: 'Void', color: '#D70015' },
];

export const STICKERS: readonly string[] = [
  '👍', '👎', '✅', '❌', '⭐', '❤️', '🔥', '⚠️',
  '❓', '❗', '💡', '📌', '🎯', '👀', '✍️', '📝',
  '😀', '😂', '😍', '🤔', '😮', '😢', '🎉', '🏆',
  '💯', '📎', '🔒', '⏰', '☀️', '🌱', '🚀', '🙏',
];

export const SHAPES = ['rect', 'ellipse', 'line', 'arrow', 'polygon', 'polyline'] as const;
export type ShapeKind = (typeof SHAPES)[number];

export const MEASURES = ['distance', 'perimeter', 'area'] as const;

/** Units per inch (72 points). */
export const UNITS_PER_INCH: Readonly<Record<string, number>> = { mm: 25.4, cm: 2.54, m: 0.0254, in: 1, ft: 1 / 12 };
export const UNITS = ['mm', 'cm', 'm', 'in', 'ft'] as const;

/** The stamp style's text until the user picks a preset or types one: the Approved stamp's label. */
export const DEFAULT_STAMP_TEXT = 'Approved';

/**
 * The label a stamp style names: the preset's label, else the custom text, else "Approved".
 * `presetLabel` gives a preset's label in the interface language (English by default); the default
 * text is the Approved preset's label in that language too.
 */
export function stampLabel(
  style: string | null | undefined,
  presetLabel: (preset: StampPreset) => string = (p) => p.label,
): { label: string; preset: StampPreset | null } {
  const preset = STAMP_PRESETS.find((p) => p.key === style) ?? null;
  if (preset) return { label: presetLabel(preset), preset };
  const custom = (style ?? '').trim();
  if (custom && custom !== DEFAULT_STAMP_TEXT) return { label: custom, preset: null };
  return { label: presetLabel(STAMP_PRESETS.find((p) => p.key === 'approved')!), preset: null };
}
