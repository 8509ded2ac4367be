/** Plugs Convert into the workspace: its home tile, Tools menu entry and sheet. */
import { registerTool } from '../../shell/workspace/toolRegistry';
import { ConvertSheet } from './ConvertSheet';
import texts from './convert.dict';

export function installConvert(): void {
  registerTool({
    id: 'convert',
    icon: 'file',
    opens: { sheet: 'convert' },
    sheet: ConvertSheet,
    home: { order: 3, tint: 'orange' },
    menu: { order: 1 },
    dictionary: texts,
  });
}
