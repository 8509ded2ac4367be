/**
 * Local storage, the only place the application touches it. Every failure (storage disabled,
 * quota exceeded, unreadable value) is swallowed: reads give nothing and the application keeps
 * working from memory.
 */
import { createJSONStorage, persist, type PersistOptions, type StateStorage } from 'zustand/middleware';
import type { StateCreator, StoreMutatorIdentifier } from 'zustand';

export const PREFS_KEY = 'pagora.prefs';
export const LOCALE_KEY = 'pagora.locale';
export const TOOLS_KEY = 'pagora.tools';
export const AI_KEY = 'pagora.ai';
export const CLOUD_LINKS_KEY = 'pagora.cloudLinks';
export const AUTH_KEY = 'pagora.auth';
export const DEVICE_ID_KEY = 'pagora.deviceId';

function localStore(): Storage | null {
  try {
    const s = (globalThis as { localStorage?: Storage }).localStorage;
    return s ?? null;
  } catch {
    return null;
  }
}

/** The raw text under a key, or null when missing or unreadable. */
export function readLocal(key: string): string | null {
  try {
    return localStore()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Writes the raw text; returns false when local storage refused it. */
export function writeLocal(key: string, value: string): boolean {
  try {
    const s = localStore();
    if (!s) return false;
    s.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeLocal(key: string): void {
  try {
    localStore()?.removeItem(key);
  } catch {
    // ignored
  }
}

/** Local storage with failures swallowed; with nothing to fall back to. */
export const localStateStorage: StateStorage = {
  getItem: (name) => readLocal(name),
  setItem: (name, value) => {
    writeLocal(name, value);
  },
  removeItem: (name) => removeLocal(name),
};

// Stands in for keys that local storage refused, for the life of this window.
const memory = new Map<string, string>();

/**
 * Local storage with an in-memory stand-in: a value local storage refuses (unavailable, full) is
 * kept in memory and read from there until it is written successfully again.
 */
export const fallbackStateStorage: StateStorage = {
  getItem: (name) => (memory.has(name) ? memory.get(name)! : readLocal(name)),
  setItem: (name, value) => {
    if (writeLocal(name, value)) memory.delete(name);
    else memory.set(name, value);
  },
  removeItem: (name) => {
    memory.delete(name);
    removeLocal(name);
  },
};

/**
 * Storage of "pagora.prefs". When local storage refuses the whole value (full), it is written again
 * without the recent-file previews, which are made again when the documents are next opened.
 */
export const prefsStateStorage: StateStorage = {
  getItem: (name) => readLocal(name),
  setItem: (name, value) => {
    if (writeLocal(name, value)) return;
    try {
      const parsed = JSON.parse(value) as { state?: { recents?: { thumb?: unknown }[] } };
      const recents = parsed.state?.recents;
      if (!Array.isArray(recents) || !recents.some((r) => r && r.thumb)) return;
      parsed.state!.recents = recents.map((r) => ({ ...r, thumb: null }));
      writeLocal(name, JSON.stringify(parsed));
    } catch {
      // nothing more to try: the store keeps working from memory
    }
  },
  removeItem: (name) => removeLocal(name),
};

/** JSON storage for the persisted-store wrapper; an unreadable value reads as missing. */
export function jsonStorage<S>(base: StateStorage) {
  const inner = createJSONStorage<S>(() => base)!;
  return {
    ...inner,
    getItem: (name: string) => {
      try {
        return inner.getItem(name) as ReturnType<typeof inner.getItem>;
      } catch {
        return null;
      }
    },
  };
}

export interface PersistedStoreOptions<S, P = S> extends Omit<PersistOptions<S, P>, 'storage'> {
  /** Keep values in memory when local storage is unavailable ("pagora.ai", "pagora.cloudLinks"). */
  memoryFallback?: boolean;
  storage?: PersistOptions<S, P>['storage'];
}

/**
 * The persisted-store wrapper: a zustand `persist` whose stored text is the JSON of
 * {state: partialized fields, version}, rewritten whole on every change.
 */
export function persisted<
  T,
  Mps extends [StoreMutatorIdentifier, unknown][] = [],
  Mcs extends [StoreMutatorIdentifier, unknown][] = [],
  U = T,
>(initializer: StateCreator<T, [...Mps, ['zustand/persist', unknown]], Mcs>, options: PersistedStoreOptions<T, U>) {
  const { memoryFallback, storage, ...rest } = options;
  return persist<T, Mps, Mcs, U>(initializer, {
    ...rest,
    storage: storage ?? jsonStorage<U>(memoryFallback ? fallbackStateStorage : localStateStorage),
  });
}

/** The stored interface language, or null when none (or unreadable). */
export function readLocale(): 'en' | 'ar' | null {
  const v = readLocal(LOCALE_KEY);
  return v === 'en' || v === 'ar' ? v : null;
}

export function writeLocale(locale: 'en' | 'ar'): void {
  writeLocal(LOCALE_KEY, locale);
}

/** Remembered tool options ("pagora.tools"). */
export interface BatchTemplate {
  /** "tpl" + milliseconds. */
  id: string;
  name: string;
  action: string;
  options: Record<string, unknown>;
}

export interface ToolOptions {
  ocrLanguages: string[];
  outputSubfolder: boolean;
  batchTemplates: BatchTemplate[];
}

function readToolsObject(): Record<string, unknown> {
  try {
    const raw = readLocal(TOOLS_KEY);
    const parsed: unknown = raw === null ? {} : JSON.parse(raw);
    return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

function interfaceIsArabic(): boolean {
  try {
    const lang = (globalThis as { document?: Document }).document?.documentElement?.lang;
    if (lang) return lang === 'ar';
  } catch {
    // fall through to the stored language
  }
  return readLocale() === 'ar';
}

function toolDefault<K extends keyof ToolOptions>(field: K): ToolOptions[K] {
  const defaults: ToolOptions = {
    ocrLanguages: interfaceIsArabic() ? ['ara', 'eng'] : ['eng'],
    outputSubfolder: false,
    batchTemplates: [],
  };
  return defaults[field];
}

/** One remembered tool option, or its default when absent. */
export function readToolOption<K extends keyof ToolOptions>(field: K): ToolOptions[K] {
  const value = readToolsObject()[field];
  return value === undefined ? toolDefault(field) : (value as ToolOptions[K]);
}

/** Replaces one field of "pagora.tools", keeping the others. Failures are ignored. */
export function writeToolOption<K extends keyof ToolOptions>(field: K, value: ToolOptions[K]): void {
  const all = readToolsObject();
  all[field] = value;
  try {
    writeLocal(TOOLS_KEY, JSON.stringify(all));
  } catch {
    // ignored
  }
}
