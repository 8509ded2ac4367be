import { useSyncExternalStore } from 'react';
import {
  directionOf,
  initialLanguage,
  lookup,
  lookupCount,
  mergeDictionaries,
  type AreaDictionary,
  type Lang,
  type Values,
} from './runtime';

import { readLocale, writeLocale } from '../storage/local';

export type { AreaDictionary, Lang, Values } from './runtime';
export { intlLocale } from './runtime';
export { formatBytes, formatNumber, formatRelativeTime } from './format';

const areas = import.meta.glob<{ default: AreaDictionary }>('./dict/*.ts', { eager: true });

/** Every area's dictionary merged, English and Arabic: the shell's areas and those features add. */
export const dictionaries: AreaDictionary = mergeDictionaries(
  Object.keys(areas)
    .sort()
    .map((path) => areas[path].default),
);

function readStoredLanguage(): string | null {
  return readLocale();
}

let current: Lang = initialLanguage(
  readStoredLanguage(),
  typeof navigator === 'undefined' ? undefined : navigator.language,
);
const listeners = new Set<() => void>();

function applyToDocument(lang: Lang): void {
  if (typeof document === 'undefined') return;
  const root = document.documentElement;
  root.setAttribute('lang', lang);
  root.setAttribute('dir', directionOf(lang));
}
applyToDocument(current);

export function getLanguage(): Lang {
  return current;
}

/** Switches the interface language, stores it and re-renders every subscriber. */
export function setLanguage(lang: Lang): void {
  writeLocale(lang); // a failed write still changes the language for this window
  if (lang === current) return;
  current = lang;
  applyToDocument(lang);
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

let added = 0;

/**
 * Adds a feature's texts (its own dictionary file, English and Arabic with the same keys) to the
 * interface dictionary; components shown already re-render with them.
 */
export function registerDictionary(area: AreaDictionary): void {
  Object.assign(dictionaries.en, area.en);
  Object.assign(dictionaries.ar, area.ar);
  added++;
  for (const listener of listeners) listener();
}

/** Translates with the interface language. */
export function t(key: string, values?: Values): string {
  return lookup(dictionaries, current, key, values);
}

/** A text that depends on a count, in the interface language, with the language's plural forms. */
export function tCount(key: string, count: number, values?: Values): string {
  return lookupCount(dictionaries, current, key, count, values);
}

/**
 * Translates with the language of the document element, for code outside the interface tree
 * (document sessions, toasts of background work).
 */
export function tDocument(key: string, values?: Values): string {
  const lang = typeof document !== 'undefined' && document.documentElement.lang === 'ar' ? 'ar' : 'en';
  return lookup(dictionaries, lang, key, values);
}

/** The current language; re-renders the component when it changes. */
export function useLanguage(): Lang {
  return useSyncExternalStore(subscribe, getLanguage, getLanguage);
}

// Changes with the language and with every dictionary a feature adds.
const textsVersion = () => `${current}:${added}`;

/** `t` bound to the current language; re-renders the component when the language or the texts change. */
export function useT(): (key: string, values?: Values) => string {
  useSyncExternalStore(subscribe, textsVersion, textsVersion);
  const lang = current;
  return (key, values) => lookup(dictionaries, lang, key, values);
}
