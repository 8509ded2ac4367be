/** Plugs Compress into the workspace: its home tile, Tools menu entry and sheet. */
import { registerTool } from '../../shell/workspace/toolRegistry';
import { CompressSheet } from './CompressSheet';
import texts from './compress.dict';

export function installCompress(): void {
  registerTool({
    id: 'compress',
    icon: 'folder',
    opens: { sheet: 'compress' },
    sheet: CompressSheet,
    needsDocument: true,
    home: { order: 6, tint: 'green' },
    menu: { order: 3 },
    dictionary: texts,
  });
}
