/** Theme, accent and reduce-transparency on the document element, following the system scheme for "auto". */
import type { AccentName, ThemePref } from '../state/types';

export function resolveTheme(theme: ThemePref, systemDark: boolean): 'light' | 'dark' {
  if (theme === 'auto') return systemDark ? 'dark' : 'light';
  return theme;
}

const darkQuery = () =>
  typeof window !== 'undefined' && window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null;

/** Applies the appearance and keeps "auto" in step with the system; returns the remover of the listener. */
export function applyAppearance(prefs: { theme: ThemePref; accent: AccentName; reduceTransparency: boolean }): () => void {
  const root = document.documentElement;
  const query = darkQuery();
  const apply = () => root.setAttribute('data-theme', resolveTheme(prefs.theme, query?.matches ?? false));
  apply();
  root.setAttribute('data-accent', prefs.accent);
  if (prefs.reduceTransparency) root.setAttribute('data-reduce-transparency', '');
  else root.removeAttribute('data-reduce-transparency');
  if (prefs.theme !== 'auto' || !query) return () => undefined;
  query.addEventListener('change', apply);
  return () => query.removeEventListener('change', apply);
}
