/**
 * Modes planned but not built yet. Each is listed in the mode switcher at its place, disabled with
 * a "later" hint; its tools show disabled and no palette entry, shortcut or tool bar button runs
 * them. Building a mode means a folder of its own registering the full descriptor (which replaces
 * the entry here) — remove the entry and move its texts from unbuilt.dict.ts in the same change.
 */
import { registerDictionary } from '../shell/i18n';
import { registerMode, type ModeDescriptor } from '../shell/workspace/modeRegistry';
import { registerTool } from '../shell/workspace/toolRegistry';
import texts from './unbuilt.dict';

type Unbuilt = Omit<ModeDescriptor, 'available' | 'dictionary' | 'label'>;

const UNBUILT: readonly Unbuilt[] = [
  {
    id: 'form',
    icon: 'form',
    order: 5,
    tools: [
      ...['select', 'textField', 'checkbox', 'radio', 'dropdown', 'button', 'listbox', 'dateField'].map((id) => ({ id })),
      { id: 'eSign', action: { sheet: 'eSign' } },
      { id: 'digitalId', action: { sheet: 'sign' } },
    ],
    defaultTool: 'select',
    linksActive: false,
  },
  {
    id: 'ai',
    icon: 'ai',
    order: 8,
    tools: ['chat', 'summarize', 'translate', 'explain', 'mindMap'].map((id) => ({ id })),
    defaultTool: null,
    linksActive: true,
  },
];

export function installUnbuiltModes(): void {
  registerDictionary(texts);
  for (const mode of UNBUILT) registerMode({ ...mode, label: `mode.${mode.id}`, available: false });
  // The tools that open these modes: they turn on when the mode is built (or, without a document,
  // when the AI workspace sheet is provided). The mode's own folder takes them over when it is built.
  registerTool({
    id: 'chat',
    icon: 'sparkle',
    opens: { mode: 'ai', withoutTab: 'aiWorkspace' },
    ai: true,
    home: { order: 2, tint: 'purple' },
    titleBar: { label: 'app.ai' },
  });
  registerTool({
    id: 'sign',
    icon: 'pen',
    opens: { mode: 'form' },
    needsDocument: true,
    home: { order: 11, tint: 'indigo' },
  });
}
