/**
 * Tools planned but not built yet. Each shows where it will appear (home tile, Tools menu, palette,
 * a mode's tool bar) as unavailable, and says "This tool arrives in a later phase." when chosen.
 * Building a tool means a folder of its own registering the full descriptor with the same id
 * (which replaces the entry here): remove the entry in the same change.
 */
import { registerTool, type ToolDescriptor } from '../shell/workspace/toolRegistry';

type Unbuilt = Omit<ToolDescriptor, 'available'>;

const designTool = (id: string, order: number): Unbuilt => ({
  id,
  label: `design.${id}`,
  icon: 'tools',
  opens: { sheet: id, slot: 'design' },
  needsDocument: true,
  palette: { group: 'design', heading: 'design.title', order },
  toolbar: { mode: 'organize', menu: 'design', order },
});

const UNBUILT: readonly Unbuilt[] = [
  {
    id: 'translate',
    label: 'tool.translate',
    description: 'tool.translate.d',
    icon: 'sparkle',
    opens: { sheet: 'translateDoc' },
    needsDocument: true,
    ai: true,
    home: { order: 5, tint: 'indigo' },
  },
  {
    id: 'merge',
    label: 'tool.merge',
    description: 'tool.merge.d',
    icon: 'organize',
    opens: { sheet: 'batch', batchAction: 'merge' },
    home: { order: 7, tint: 'pink' },
  },
  {
    id: 'split',
    label: 'tool.split',
    description: 'tool.split.d',
    icon: 'organize',
    opens: { sheet: 'batch', batchAction: 'split' },
    home: { order: 8, tint: 'orange' },
  },
  {
    id: 'compare',
    label: 'tool.compare',
    description: 'tool.compare.d',
    icon: 'read',
    opens: { sheet: 'compare' },
    home: { order: 9, tint: 'teal' },
    menu: { order: 4 },
  },
  {
    id: 'batch',
    label: 'tool.batch',
    description: 'tool.batch.d',
    icon: 'tools',
    opens: { sheet: 'batch' },
    home: { order: 12, tint: 'gray' },
    menu: { order: 5 },
  },
  {
    id: 'create',
    label: 'tool.create',
    description: 'tool.create.d',
    icon: 'plus',
    opens: { sheet: 'createPdf' },
    home: { order: 13, tint: 'red' },
  },
  // Nothing opens these yet.
  { id: 'scanner', label: 'tool.scanner', description: 'tool.scanner.d', icon: 'file', home: { order: 14, tint: 'gray' } },
  { id: 'portfolio', label: 'tool.portfolio', description: 'tool.portfolio.d', icon: 'folder', home: { order: 15, tint: 'yellow' } },
  { id: 'print', label: 'tool.print', description: 'tool.print.d', icon: 'file', needsDocument: true, home: { order: 16, tint: 'blue' } },
  designTool('watermark', 1),
  designTool('background', 2),
  designTool('headerFooter', 3),
  designTool('bates', 4),
];

export function installUnbuiltTools(): void {
  for (const tool of UNBUILT) registerTool({ ...tool, available: false });
}
