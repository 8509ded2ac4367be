/** Organize mode: the page grid in place of the page view, its tools and its texts. */
import { useAppStore } from '../../shell/state/store';
import { registerMode } from '../../shell/workspace/modeRegistry';
import { organizeCommands, organizeTools } from './gridTools';
import texts from './organize.dict';
import { OrganizeBody } from './OrganizeView';
import { forgetSelections } from './selection';

let installed = false;

export function installOrganize(): void {
  if (installed) return;
  installed = true;
  registerMode({
    id: 'organize',
    order: 4,
    label: 'mode.organize',
    icon: 'organize',
    tools: organizeTools,
    defaultTool: null,
    body: OrganizeBody,
    linksActive: true,
    commands: organizeCommands,
    dictionary: texts,
  });
  // Page selections live as long as their tabs.
  useAppStore.subscribe((s, prev) => {
    if (s.tabs !== prev.tabs) forgetSelections(new Set(s.tabs.map((tab) => tab.id)));
  });
}
