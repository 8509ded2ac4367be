/**
 * Protect mode: the Password Protection section of its inspector and the password sheet. The
 * Digital ID and Signature tools open the sheets the signing features register ("sign", "eSign");
 * until they do, those tools show disabled. Those features add their inspector sections with
 * `registerProtectSection`.
 */
import { registerSheet } from '../../shell/workspace/extensions';
import { registerMode } from '../../shell/workspace/modeRegistry';
import { registerTool } from '../../shell/workspace/toolRegistry';
import { PasswordSheet } from './PasswordSheet';
import { ProtectPanel } from './ProtectPanel';
import texts from './protect.dict';
import './protect.css';

let installed = false;

export function installProtect(): void {
  if (installed) return;
  installed = true;
  registerMode({
    id: 'protect',
    order: 7,
    label: 'mode.protect',
    icon: 'protect',
    tools: [
      { id: 'password', action: { sheet: 'password' } },
      { id: 'digitalId', action: { sheet: 'sign' } },
      { id: 'eSign', action: { sheet: 'eSign' } },
    ],
    defaultTool: null,
    inspector: { component: ProtectPanel },
    linksActive: false,
    dictionary: texts,
  });
  registerSheet('password', PasswordSheet);
  registerTool({
    id: 'protect',
    icon: 'protect',
    opens: { mode: 'protect' },
    needsDocument: true,
    home: { order: 10, tint: 'red' },
  });
}
