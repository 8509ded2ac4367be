/** Read mode: the page view with the Select and Hand tools; links on pages are active. */
import { registerMode } from '../../shell/workspace/modeRegistry';
import texts from './read.dict';

export function installRead(): void {
  registerMode({
    id: 'read',
    order: 1,
    reading: true,
    label: 'mode.read',
    icon: 'read',
    tools: [{ id: 'select' }, { id: 'hand' }],
    defaultTool: 'select',
    linksActive: true,
    dictionary: texts,
  });
}
