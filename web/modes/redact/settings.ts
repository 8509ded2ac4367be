/** The Redact inspector's settings, per tab and for as long as the window lives (never stored). */
import { create } from 'zustand';

export const BOX_COLORS = [
  { key: 'black', color: '#000000' },
  { key: 'white', color: '#FFFFFF' },
  { key: 'gray', color: '#3A3A3C' },
  { key: 'red', color: '#D70015' },
] as const;

export const DEFAULT_BOX_COLOR = '#000000';

export interface RedactSettings {
  color: string;
  overlayText: string;
}

const DEFAULTS: RedactSettings = { color: DEFAULT_BOX_COLOR, overlayText: '' };

const useSettingsStore = create<{ byTab: Record<string, RedactSettings> }>(() => ({ byTab: {} }));

export function settingsOf(tabId: string): RedactSettings {
  return useSettingsStore.getState().byTab[tabId] ?? DEFAULTS;
}

export function useRedactSettings(tabId: string): RedactSettings {
  return useSettingsStore((s) => s.byTab[tabId] ?? DEFAULTS);
}

export function setRedactSettings(tabId: string, change: Partial<RedactSettings>): void {
  useSettingsStore.setState((s) => ({ byTab: { ...s.byTab, [tabId]: { ...(s.byTab[tabId] ?? DEFAULTS), ...change } } }));
}

/** Settings of tabs that are gone are dropped. */
export function forgetSettings(keep: ReadonlySet<string>): void {
  const byTab = useSettingsStore.getState().byTab;
  if (Object.keys(byTab).every((id) => keep.has(id))) return;
  useSettingsStore.setState({ byTab: Object.fromEntries(Object.entries(byTab).filter(([id]) => keep.has(id))) });
}
