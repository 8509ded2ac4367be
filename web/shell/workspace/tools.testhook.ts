/**
 * End-to-end hook: registers a tool from a plain descriptor, with a sheet that shows its id, and
 * removes it again; tests see where a contribution appears without a feature of the build.
 */
import { createElement } from 'react';
import type { SheetProps } from './extensions';
import { registerTool, type ToolDescriptor } from './toolRegistry';

export function install(target: Record<string, unknown>): void {
  const removals = new Map<string, () => void>();
  target.tools = {
    register(descriptor: Omit<ToolDescriptor, 'sheet'>) {
      const sheet = ({ onClose }: SheetProps) =>
        createElement(
          'div',
          { role: 'dialog', 'data-testid': `test-sheet-${descriptor.id}` },
          createElement('button', { type: 'button', onClick: onClose }, 'Close'),
        );
      removals.set(descriptor.id, registerTool({ ...descriptor, sheet }));
    },
    unregister(id: string) {
      removals.get(id)?.();
      removals.delete(id);
    },
  };
}
