/**
 * Comment tool styles: the base style, overlaid by the tool's own defaults, overlaid by what the
 * user changed (the only part that is stored).
 */
import type { ToolStyle } from './types';

export const BASE_TOOL_STYLE: Readonly<ToolStyle> = Object.freeze({
  color: '#FF3B30',
  opacity: 1,
  thickness: 2,
  fill: null,
  fontSize: 14,
  dashed: false,
  shape: 'rect',
  measure: 'distance',
  measureUnit: 'cm',
  measureScale: 1,
  stamp: 'Approved',
  stampDate: true,
  emoji: '👍',
});

export const TOOL_STYLE_DEFAULTS: Readonly<Record<string, Readonly<Partial<ToolStyle>>>> = Object.freeze({
  highlight: { color: '#FFD60A' },
  underline: { color: '#0A84FF' },
  strikethrough: { color: '#FF3B30' },
  squiggly: { color: '#30D158' },
  textBox: { color: '#1C1C1E', fontSize: 14 },
  note: { color: '#FFD60A' },
  pencil: { color: '#FF3B30', thickness: 2 },
  highlighterPen: { color: '#FFD60A', thickness: 12, opacity: 0.5 },
  shapes: { color: '#FF3B30', thickness: 2 },
  stamp: { color: '#D70015' },
  measure: { color: '#0A84FF', thickness: 1 },
  text: { color: '#1C1C1E', fontSize: 14 },
});

/** The style a tool is drawn with. */
export function mergeToolStyle(tool: string, changed: Partial<ToolStyle> | undefined): ToolStyle {
  const own = Object.prototype.hasOwnProperty.call(TOOL_STYLE_DEFAULTS, tool) ? TOOL_STYLE_DEFAULTS[tool] : undefined;
  return { ...BASE_TOOL_STYLE, ...own, ...changed };
}
