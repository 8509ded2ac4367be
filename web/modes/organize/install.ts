/** Plugs Organize mode into the workspace: the document body of a tab in that mode. */
import { useAppStore } from '../../shell/state/store';
import { registerBody } from '../../shell/workspace/extensions';
import { OrganizeBody } from './OrganizeView';
import { forgetSelections } from './selection';

let installed = false;

export function installOrganize(): void {
  if (installed) return;
  installed = true;
  registerBody('organize', OrganizeBody);
  // Page selections live as long as their tabs.
  useAppStore.subscribe((s, prev) => {
    if (s.tabs !== prev.tabs) forgetSelections(new Set(s.tabs.map((tab) => tab.id)));
  });
}
