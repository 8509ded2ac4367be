import { IDBFactory, IDBObjectStore } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAppStore } from '../state/store';
import { completeTab } from '../state/tabs';
import { getFileBytes, isCached, putFileBytes, pruneByteCache, storeBytes } from './bytes';
import { installCleanup, referenceSignature, runCleanup } from './cleanup';
import { discardDraft, flushDrafts, readDraft, scheduleDraft, type DraftSource } from './drafts';
import { getHandle, putHandle, registerHandleReviver, writeThroughHandle } from './handles';
import { closeDatabase, DB_NAME, idb, STORE_NAMES, type StoredFileHandle } from './idb';
import { fallbackStateStorage, readLocale, readToolOption, writeLocale, writeToolOption } from './local';
import { MemoryStorage } from './testing/memoryStorage';

const bytes = (...values: number[]) => new Uint8Array(values);
const pdf = (...values: number[]) => new Blob([bytes(...values)], { type: 'application/pdf' });
const fakeTimers = () => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });

/** Runs the timer callbacks due now and lets the database settle. */
async function settle(ms = 0) {
  await vi.advanceTimersByTimeAsync(ms);
  for (let i = 0; i < 20; i++) await new Promise((r) => setImmediate(r));
}

/** An IndexedDB factory whose every open fails. */
const brokenFactory = () =>
  ({
    open() {
      throw new DOMException('disabled', 'InvalidStateError');
    },
  }) as unknown as IDBFactory;

beforeEach(() => {
  closeDatabase();
  pruneByteCache(new Set());
  vi.stubGlobal('indexedDB', new IDBFactory());
  useAppStore.setState({ tabs: [], recents: [], activeId: null });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('database "pagora"', () => {
  it('upgrading from an older version keeps existing stores and records and adds the missing ones', async () => {
    await new Promise<void>((resolve, reject) => {
      const req = indexedDB.open(DB_NAME, 3);
      req.onupgradeneeded = () => req.result.createObjectStore('files').put({ name: 'old.pdf', blob: pdf(1) }, 'old:1:1');
      req.onsuccess = () => {
        req.result.close();
        resolve();
      };
      req.onerror = () => reject(req.error);
    });
    const kept = await idb.get('files', 'old:1:1');
    expect(kept?.name).toBe('old.pdf');
    const db = await new Promise<IDBDatabase>((resolve) => {
      const req = indexedDB.open(DB_NAME);
      req.onsuccess = () => resolve(req.result);
    });
    expect(db.version).toBe(4);
    expect([...db.objectStoreNames].sort()).toEqual([...STORE_NAMES].sort());
    db.close();
  });

  it('offers get, put, delete, all keys and all values per store', async () => {
    await idb.put('aiProjects', 'p1', { id: 'p1', name: 'One', fileIds: [], created: 1 });
    await idb.put('aiProjects', 'p2', { id: 'p2', name: 'Two', fileIds: ['a'], created: 2 });
    expect(await idb.allKeys('aiProjects')).toEqual(['p1', 'p2']);
    expect((await idb.allValues('aiProjects')).map((p) => p.name)).toEqual(['One', 'Two']);
    await idb.delete('aiProjects', 'p1');
    expect(await idb.get('aiProjects', 'p1')).toBeUndefined();
    expect(await idb.allKeys('aiProjects')).toEqual(['p2']);
  });

  it('reports a failed open to the caller and tries again on the next call', async () => {
    vi.stubGlobal('indexedDB', brokenFactory());
    await expect(idb.get('files', 'x')).rejects.toThrow();
    vi.stubGlobal('indexedDB', new IDBFactory());
    await idb.put('files', 'x', { name: 'x.pdf', blob: pdf(1) });
    expect((await idb.get('files', 'x'))?.name).toBe('x.pdf');
  });
});

describe('document bytes', () => {
  it('serves stored bytes after the cache is gone, and a fresh copy every time', async () => {
    await putFileBytes('a:3:1', 'a.pdf', pdf(1, 2, 3));
    pruneByteCache(new Set());
    const first = await getFileBytes('a:3:1');
    expect(first).toEqual(bytes(1, 2, 3));
    first![0] = 99;
    expect(await getFileBytes('a:3:1')).toEqual(bytes(1, 2, 3));
    expect(await getFileBytes('nothing')).toBeNull();
  });

  it('storeBytes names the record after the recent entry, else "document.pdf"', async () => {
    useAppStore.getState().addRecent({ id: 'r:1:1', name: 'Report.pdf', size: 1 });
    await storeBytes('r:1:1', bytes(7));
    await storeBytes('gen:doc_1', bytes(8));
    expect(await idb.get('files', 'r:1:1')).toMatchObject({ name: 'Report.pdf' });
    const record = await idb.get('files', 'gen:doc_1');
    expect(record?.name).toBe('document.pdf');
    expect(record?.blob.type).toBe('application/pdf');
  });

  it('without IndexedDB the cache still serves the bytes in this window', async () => {
    vi.stubGlobal('indexedDB', brokenFactory());
    await expect(putFileBytes('a:1:1', 'a.pdf', pdf(5))).resolves.toBeUndefined();
    expect(await getFileBytes('a:1:1')).toEqual(bytes(5));
    expect(await getFileBytes('b:1:1')).toBeNull();
    await expect(runCleanup({ tabs: [], recents: [] })).resolves.toBeUndefined();
  });
});

describe('draft autosave', () => {
  const session = (base: Uint8Array, dirty = true): DraftSource<{ id: string }> => ({ dirty, base, annots: [{ id: 'an_1' }], imported: true });

  it('two edits within 1.2 s write one draft, with the state current when the timer fires', async () => {
    fakeTimers();
    const put = vi.spyOn(IDBObjectStore.prototype, 'put');
    let current = session(bytes(1));
    scheduleDraft('f', () => current);
    await settle(800);
    current = session(bytes(2));
    scheduleDraft('f', () => current);
    await settle(1199);
    expect(put).not.toHaveBeenCalled();
    await settle(1);
    expect(put).toHaveBeenCalledTimes(1);
    const draft = await readDraft<{ id: string }>('f');
    expect(draft).toMatchObject({ bytes: bytes(2), annots: [{ id: 'an_1' }], imported: true });
    expect(typeof draft?.savedAt).toBe('number');
  });

  it('writes nothing when the session is clean or gone when the timer fires', async () => {
    fakeTimers();
    scheduleDraft('clean', () => session(bytes(1), false));
    scheduleDraft('gone', () => undefined);
    await settle(1300);
    expect(await idb.allKeys('drafts')).toEqual([]);
  });

  it('discarding cancels the pending write and deletes the stored draft', async () => {
    fakeTimers();
    scheduleDraft('f', () => session(bytes(1)));
    await settle(1200);
    expect(await readDraft('f')).not.toBeNull();
    scheduleDraft('f', () => session(bytes(2)));
    await discardDraft('f');
    await settle(2000);
    expect(await readDraft('f')).toBeNull();
  });

  it('flushing writes pending drafts at once; failures of the store are swallowed', async () => {
    fakeTimers();
    scheduleDraft('f', () => session(bytes(3)));
    await flushDrafts();
    expect((await readDraft('f'))?.bytes).toEqual(bytes(3));
    vi.stubGlobal('indexedDB', brokenFactory());
    closeDatabase();
    scheduleDraft('g', () => session(bytes(4)));
    await settle(1300);
    expect(await readDraft('g')).toBeNull();
    await expect(discardDraft('g')).resolves.toBeUndefined();
  });
});

describe('clean-up of unreferenced data', () => {
  it('deletes exactly the bytes, drafts and handles no tab or recent entry refers to', async () => {
    for (const id of ['tab:1:1', 'recent:1:1', 'orphan:1:1']) {
      await putFileBytes(id, id, pdf(1));
      await idb.put('drafts', id, { base: pdf(1), annots: [], imported: false, savedAt: 1 });
    }
    await putHandle('orphan:1:1', { kind: 'file', name: 'o.pdf' });
    await putHandle('recent:1:1', { kind: 'file', name: 'r.pdf' });
    await runCleanup({ tabs: [completeTab({ title: 't', fileId: 'tab:1:1' })], recents: [{ id: 'recent:1:1', name: 'r', size: 1, starred: false, openedAt: 1 }] });
    expect((await idb.allKeys('files')).sort()).toEqual(['recent:1:1', 'tab:1:1']);
    expect((await idb.allKeys('drafts')).sort()).toEqual(['recent:1:1', 'tab:1:1']);
    expect(await idb.allKeys('handles')).toEqual(['recent:1:1']);
    expect([isCached('tab:1:1'), isCached('recent:1:1'), isCached('orphan:1:1')]).toEqual([true, true, false]);
  });

  it('keeps the bytes of a document opened while it runs', async () => {
    await putFileBytes('old:1:1', 'old.pdf', pdf(1));
    await putFileBytes('new:1:1', 'new.pdf', pdf(2));
    let refs: { tabs: never[]; recents: { id: string; name: string; size: number; starred: boolean; openedAt: number }[] } = { tabs: [], recents: [] };
    let reads = 0;
    await runCleanup(() => {
      // The document is opened after the clean-up started.
      if (++reads === 2) refs = { tabs: [], recents: [{ id: 'new:1:1', name: 'new.pdf', size: 1, starred: false, openedAt: 1 }] };
      return refs;
    });
    expect(await idb.allKeys('files')).toEqual(['new:1:1']);
  });

  it('runs 2000 ms after the last change of the referenced ids and reports the ids still in tabs', async () => {
    fakeTimers();
    const store = useAppStore;
    store.getState().addRecent({ id: 'a:1:1', name: 'a.pdf', size: 1 });
    store.getState().addRecent({ id: 'b:1:1', name: 'b.pdf', size: 1 });
    store.setState({ tabs: [completeTab({ id: 't1', title: 'b', fileId: 'b:1:1' })] });
    await putFileBytes('a:1:1', 'a.pdf', pdf(1));
    await putFileBytes('b:1:1', 'b.pdf', pdf(2));
    const shown: string[][] = [];
    const uninstall = installCleanup(store, (ids) => shown.push([...ids]));
    try {
      store.getState().setUi({ paletteOpen: true }); // not a reference change
      store.getState().removeRecent('a:1:1');
      store.getState().removeRecent('b:1:1'); // still shown in a tab
      expect(shown).toEqual([['b:1:1'], ['b:1:1']]);
      await settle(1900);
      expect((await idb.allKeys('files')).sort()).toEqual(['a:1:1', 'b:1:1']);
      await settle(100);
      expect(await idb.allKeys('files')).toEqual(['b:1:1']);
    } finally {
      uninstall();
    }
  });

  it('compares references as sorted tab file ids, then recent ids in order', () => {
    const tabs = [completeTab({ title: '', fileId: 'z' }), completeTab({ title: '' }), completeTab({ title: '', fileId: 'a' })];
    expect(referenceSignature({ tabs, recents: [{ id: 'r2', name: '', size: 0, starred: false, openedAt: 0 }, { id: 'r1', name: '', size: 0, starred: false, openedAt: 0 }] })).toBe('a|z#r2|r1');
  });
});

describe('file handles', () => {
  const handle = (over: Partial<StoredFileHandle>, written: unknown[] = []): StoredFileHandle => ({
    kind: 'file',
    name: 'a.pdf',
    createWritable: async () => ({ write: async (d) => void written.push(d), close: async () => undefined }),
    ...over,
  });

  it.each([
    { name: 'no permission query counts as granted', over: {}, ok: true },
    { name: 'granted by query', over: { queryPermission: async () => 'granted' as const }, ok: true },
    { name: 'granted on request', over: { queryPermission: async () => 'prompt' as const, requestPermission: async () => 'granted' as const }, ok: true },
    { name: 'refused on request', over: { queryPermission: async () => 'prompt' as const, requestPermission: async () => 'denied' as const }, ok: false },
    { name: 'no request counts as denied', over: { queryPermission: async () => 'prompt' as const }, ok: false },
    { name: 'a failing stream', over: { createWritable: async () => Promise.reject(new Error('disk full')) }, ok: false },
  ])('$name', async ({ over, ok }) => {
    const written: unknown[] = [];
    expect(await writeThroughHandle(handle(over as Partial<StoredFileHandle>, written), bytes(1, 2))).toBe(ok);
    expect(written.length).toBe(ok ? 1 : 0);
  });

  it('handles with a storable form are stored plain and revived when read', async () => {
    const hostHandle = { kind: 'file' as const, name: 'h.pdf', grant: 'g-1', toStorable: () => ({ grant: 'g-1', kind: 'file', name: 'h.pdf' }) };
    await putHandle('h:1:1', hostHandle);
    expect(await idb.get('handles', 'h:1:1')).toEqual({ grant: 'g-1', kind: 'file', name: 'h.pdf' });
    registerHandleReviver((record) => ({ ...(record as StoredFileHandle), name: 'revived.pdf' }));
    try {
      expect((await getHandle('h:1:1'))?.name).toBe('revived.pdf');
    } finally {
      registerHandleReviver(null);
    }
  });

  it('stores and returns handles per file id; a failing store gives none', async () => {
    await putHandle('a:1:1', { kind: 'file', name: 'a.pdf' });
    expect(await getHandle('a:1:1')).toMatchObject({ name: 'a.pdf' });
    vi.stubGlobal('indexedDB', brokenFactory());
    closeDatabase();
    expect(await getHandle('a:1:1')).toBeNull();
  });
});

describe('small local-storage keys', () => {
  let storage: MemoryStorage;
  beforeEach(() => {
    storage = new MemoryStorage();
    vi.stubGlobal('localStorage', storage);
  });

  it('"pagora.tools" reads one field with its default and writes one field keeping the rest', () => {
    expect(readToolOption('outputSubfolder')).toBe(false);
    expect(readToolOption('ocrLanguages')).toEqual(['eng']);
    writeLocale('ar');
    expect(readToolOption('ocrLanguages')).toEqual(['ara', 'eng']);
    storage.setItem('pagora.tools', '{broken');
    writeToolOption('outputSubfolder', true);
    writeToolOption('ocrLanguages', ['fra']);
    expect(JSON.parse(storage.getItem('pagora.tools')!)).toEqual({ outputSubfolder: true, ocrLanguages: ['fra'] });
    storage.failWrites = true;
    expect(() => writeToolOption('batchTemplates', [])).not.toThrow();
  });

  it('"pagora.locale" is plain text; anything else reads as none', () => {
    writeLocale('ar');
    expect(storage.getItem('pagora.locale')).toBe('ar');
    storage.setItem('pagora.locale', '"ar"');
    expect(readLocale()).toBeNull();
    storage.failReads = true;
    expect(readLocale()).toBeNull();
  });

  it('the memory stand-in keeps values local storage refuses until it accepts them again', () => {
    storage.failWrites = true;
    fallbackStateStorage.setItem('pagora.ai', '{"v":1}');
    expect(fallbackStateStorage.getItem('pagora.ai')).toBe('{"v":1}');
    storage.failWrites = false;
    fallbackStateStorage.setItem('pagora.ai', '{"v":2}');
    expect(storage.getItem('pagora.ai')).toBe('{"v":2}');
    expect(fallbackStateStorage.getItem('pagora.ai')).toBe('{"v":2}');
    fallbackStateStorage.removeItem('pagora.ai');
    expect(fallbackStateStorage.getItem('pagora.ai')).toBeNull();
  });
});
