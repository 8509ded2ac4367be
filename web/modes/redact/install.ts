/**
 * Redact mode: marks drawn over the pages (Redact Area, the default tool), Find & Redact, Redact
 * Pages and Sanitize sheets, and the inspector that applies the marks.
 */
import { useAppStore } from '../../shell/state/store';
import { registerSheet } from '../../shell/workspace/extensions';
import { registerMode } from '../../shell/workspace/modeRegistry';
import { registerPageOverlay } from '../../viewer/overlays';
import { FindRedactSheet } from './FindRedactSheet';
import { RedactPanel } from './RedactPanel';
import { RedactOverlay } from './RedactOverlay';
import { RedactPagesSheet } from './RedactPagesSheet';
import { SanitizeSheet } from './SanitizeSheet';
import texts from './redact.dict';
import { forgetSettings } from './settings';
import './redact.css';

let installed = false;

export function installRedact(): void {
  if (installed) return;
  installed = true;
  registerMode({
    id: 'redact',
    order: 6,
    label: 'mode.redact',
    icon: 'redact',
    tools: [
      { id: 'redactArea' },
      { id: 'redactText', action: { sheet: 'redactFind' } },
      { id: 'redactPages', action: { sheet: 'redactPages' } },
      { id: 'sanitize', action: { sheet: 'sanitize' } },
    ],
    defaultTool: 'redactArea',
    inspector: { component: RedactPanel },
    linksActive: false,
    dictionary: texts,
  });
  registerSheet('redactFind', FindRedactSheet);
  registerSheet('redactPages', RedactPagesSheet);
  registerSheet('sanitize', SanitizeSheet);
  registerPageOverlay({ id: 'redact', component: RedactOverlay, layer: 'aboveText', when: (tab) => tab.mode === 'redact' });
  // Inspector settings live as long as their tabs.
  useAppStore.subscribe((s, prev) => {
    if (s.tabs !== prev.tabs) forgetSettings(new Set(s.tabs.map((tab) => tab.id)));
  });
}
