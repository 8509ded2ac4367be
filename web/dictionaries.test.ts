import { describe, expect, it } from 'vitest';
import { engineMessageKey } from './engine/messages';

// Every dictionary file of the tree: the shell's areas and the ones features bring along.
const files = {
  ...import.meta.glob<{ default: { en: Record<string, string>; ar: Record<string, string> } }>('./shell/i18n/dict/*.ts', { eager: true }),
  ...import.meta.glob<{ default: { en: Record<string, string>; ar: Record<string, string> } }>('./**/*.dict.ts', { eager: true }),
};

const placeholders = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('dictionary files', () => {
  // Texts that depend on a count have one key per plural form a language uses ("….one",
  // "….other"; Arabic also "….zero", "….two", "….few", "….many"): each language has its own set,
  // always with "….other", and a form may leave out the number ("عنصر واحد").
  const PLURAL = /\.(zero|one|two|few|many|other)$/;
  const countBase = (key: string) => key.replace(PLURAL, '');

  it.each(Object.entries(files))('%s has the same keys in English and Arabic, placeholders kept', (_path, mod) => {
    const { en, ar } = mod.default;
    const plain = (d: Record<string, string>) => Object.keys(d).filter((k) => !PLURAL.test(k));
    expect(plain(en).filter((k) => !(k in ar)), 'keys missing in Arabic').toEqual([]);
    expect(plain(ar).filter((k) => !(k in en)), 'keys missing in English').toEqual([]);
    for (const key of plain(en)) {
      expect(key).toMatch(/^[a-z][A-Za-z0-9]*(\.[A-Za-z0-9_]+)+$/);
      expect(placeholders(ar[key]), key).toEqual(placeholders(en[key]));
    }
    const counted = new Set([...Object.keys(en), ...Object.keys(ar)].filter((k) => PLURAL.test(k)).map(countBase));
    for (const base of counted) {
      expect(en[`${base}.other`], `${base}.other in English`).toBeDefined();
      expect(ar[`${base}.other`], `${base}.other in Arabic`).toBeDefined();
      const allowed = placeholders(en[`${base}.other`]);
      for (const d of [en, ar])
        for (const key of Object.keys(d).filter((k) => countBase(k) === base && PLURAL.test(k)))
          expect(placeholders(d[key]).filter((p) => !allowed.includes(p)), key).toEqual([]);
    }
  });

  it.each(Object.entries(files))('%s: Arabic texts carry no mark below the letters', (_path, mod) => {
    // WebKitGTK draws a word holding a kasra or kasratan in the interface's Arabic face below its
    // line; unvocalised spelling ("جار البحث…") is the usual one for interface text anyway.
    const marked = Object.entries(mod.default.ar).filter(([, text]) => /[\u064D\u0650]/.test(text));
    expect(marked.map(([key]) => key)).toEqual([]);
  });

  it('no key is defined by two files (the later one would silently win)', () => {
    const owner = new Map<string, string>();
    const twice: string[] = [];
    for (const [path, mod] of Object.entries(files)) {
      for (const key of Object.keys(mod.default.en)) {
        if (owner.has(key)) twice.push(`${key}: ${owner.get(key)} and ${path}`);
        owner.set(key, path);
      }
    }
    expect(twice).toEqual([]);
  });
});

describe('texts made outside the interface', () => {
  it('the fixed texts of the processing worker have dictionary entries that reproduce them', async () => {
    const { dictionaries } = await import('./shell/i18n');
    const { jobMessages } = await import('./engine/jobs/protocol');
    const { renderMessages } = await import('./worker/render');
    const { compressMessages } = await import('./worker/compress/compress');
    const { default: compress } = await import('./tools/compress/compress.dict');
    const en: Record<string, string> = { ...dictionaries.en, ...compress.en };
    const ar: Record<string, string> = { ...dictionaries.ar, ...compress.ar };
    for (const text of [jobMessages.stopped, renderMessages.outOfMemory, compressMessages.encrypted]) {
      const found = engineMessageKey(text);
      expect(found, text).not.toBeNull();
      expect(en[found!.key]).toBe(text);
      expect(ar[found!.key]).toMatch(/[\u0600-\u06ff]/);
    }
  });
});
