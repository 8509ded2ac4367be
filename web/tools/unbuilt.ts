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

/** A home tile: id, icon, what it opens, its place and tint, and more of the descriptor. */
const tile = (id: string, icon: string, opens: Unbuilt['opens'], order: number, tint: string, more: Partial<Unbuilt> = {}): Unbuilt => ({
  id,
  icon,
  opens,
  home: { order, tint },
  ...more,
});

const UNBUILT: readonly Unbuilt[] = [
  tile('translate', 'sparkle', { sheet: 'translateDoc' }, 5, 'indigo', { needsDocument: true, ai: true }),
  tile('merge', 'organize', { sheet: 'batch', batchAction: 'merge' }, 7, 'pink'),
  tile('split', 'organize', { sheet: 'batch', batchAction: 'split' }, 8, 'orange'),
  tile('compare', 'read', { sheet: 'compare' }, 9, 'teal', { menu: { order: 4 } }),
  tile('batch', 'tools', { sheet: 'batch' }, 12, 'gray', { menu: { order: 5 } }),
  tile('create', 'plus', { sheet: 'createPdf' }, 13, 'red'),
  // Nothing opens these yet.
  tile('scanner', 'file', undefined, 14, 'gray'),
  tile('portfolio', 'folder', undefined, 15, 'yellow'),
  tile('print', 'file', undefined, 16, 'blue', { needsDocument: true }),
  designTool('watermark', 1),
  designTool('background', 2),
  designTool('headerFooter', 3),
  designTool('bates', 4),
];

export function installUnbuiltTools(): void {
  for (const tool of UNBUILT) registerTool({ ...tool, available: false });
}
