/** Edit mode: the page overlay for text, pictures and links, its inspector and its texts. */
import { useAppStore } from '../../shell/state/store';
import { registerSheet } from '../../shell/workspace/extensions';
import { registerMode } from '../../shell/workspace/modeRegistry';
import { registerTool } from '../../shell/workspace/toolRegistry';
import { registerPageOverlay } from '../../viewer/overlays';
import texts from './edit.dict';
import { EditPanel, NewLinkSheet } from './EditPanel';
import { EditOverlay } from './EditOverlay';
import { flushNudge, installSelectionKeys } from './keys';
import { forgetTabs, setEditState } from './state';
import './edit.css';

let installed = false;

export function installEdit(): void {
  if (installed) return;
  installed = true;
  registerMode({
    id: 'edit',
    order: 3,
    label: 'mode.edit',
    icon: 'edit',
    tools: [{ id: 'select' }, { id: 'text' }, { id: 'image' }, { id: 'link' }],
    defaultTool: 'select',
    inspector: { component: EditPanel },
    linksActive: false,
    dictionary: texts,
  });
  registerTool({
    id: 'edit',
    icon: 'edit',
    opens: { mode: 'edit' },
    needsDocument: true,
    home: { order: 1, tint: 'blue' },
  });
  registerPageOverlay({ id: 'edit', component: EditOverlay, layer: 'aboveText', when: (tab) => tab.mode === 'edit' });
  registerSheet('editLink', NewLinkSheet);
  if (typeof window !== 'undefined') installSelectionKeys();
  // Selections and open text fields live as long as their tabs.
  useAppStore.subscribe((s, prev) => {
    if (s.tabs === prev.tabs) return;
    forgetTabs(new Set(s.tabs.map((tab) => tab.id)));
    // Another tool starts with nothing selected and no pending nudges left behind.
    for (const tab of s.tabs) {
      const before = prev.tabs.find((p) => p.id === tab.id);
      if (before && before.tool !== tab.tool && tab.mode === 'edit' && tab.fileId) {
        flushNudge({ tabId: tab.id, fileId: tab.fileId, title: tab.title });
        setEditState(tab.id, { selection: null });
      }
    }
  });
}
