import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PortNotWiredError, sessionPorts } from './ports';
import { registerSessionSlot } from './slots';
import { unwireStandIns, wireStandIns } from './testing/standIns';
import { useSessionStore } from './store';
import {
  MissingFileError,
  adoptRepairedBytes,
  commitAnnots,
  commitBytes,
  deleteAnnots,
  discardSession,
  ensureImported,
  ensureSession,
  getSession,
  replaceWithFinal,
  redo,
  releaseSessions,
  saveSession,
  shownBytes,
  undo,
  updateAnnot,
} from './session';
import { HISTORY_BYTE_LIMIT, pushLimited, remapAnnots } from './history';
import { registerAnnotationIo } from './annotationIo';
import type { AnnotRecord, DraftRecord, PageMap } from './types';

const bytes = (...v: number[]) => new Uint8Array(v);
const annot = (id: string, page = 1): AnnotRecord => ({ id, page, kind: 'note' });

let stored: Map<string, Uint8Array>;
let drafts: Map<string, DraftRecord>;
let toasts: string[];
let displayed: Array<[string, Uint8Array]>;
let draftCalls: string[];

beforeEach(() => {
  finishing = async (b) => b;
  stored = new Map([['a.pdf:3:1', bytes(1, 2, 3)]]);
  drafts = new Map();
  toasts = [];
  displayed = [];
  draftCalls = [];
  useSessionStore.setState({ sessions: {} });
  wireStandIns({
    getFileBytes: async (id) => stored.get(id) ?? null,
    readDraft: async (id) => drafts.get(id) ?? null,
    storeBytes: async (id, b) => void stored.set(id, b),
    scheduleDraft: (id) => void draftCalls.push(id),
    discardDraft: (id) => void drafts.delete(id),
    showToast: (t) => void toasts.push(t),
    t: (key) => texts[key] ?? key,
    replaceDocument: async (id, b) => void displayed.push([id, b]),
  });
});

afterEach(() => {
  unwireStandIns();
  registerAnnotationIo(null);
});

const F = 'a.pdf:3:1';

// Mode state as modes keep it in slots: one that changes what is written (as a pending password
// does), and one that is a plan, neither unsaved nor in the history (as redaction marks are).
let finishing: (bytes: Uint8Array, key: string) => Promise<Uint8Array> = async (b) => b;
const lock = registerSessionSlot<string | null>({
  key: 'test.lock',
  initial: () => null,
  marksDirty: true,
  finish: (b, key) => finishing(b, key!),
  draft: { save: (key) => ({ key }), restore: (saved) => (saved as { key: string | null }).key },
});
const plan = registerSessionSlot<readonly string[]>({ key: 'test.plan', initial: () => [] });
const texts: Record<string, string> = {
  'security.encryptedEdit': 'This document is password protected. Remove security in Protect mode to edit it.',
  'doc.missing': 'This file is no longer available',
};

describe('creating a session', () => {
  it('prefers the draft, else the stored bytes, else fails with MissingFileError', async () => {
    drafts.set('d', { base: bytes(9), annots: [annot('x')], imported: true });
    stored.set('d', bytes(1));
    const fromDraft = await ensureSession('d');
    expect([...fromDraft.base]).toEqual([9]);
    expect(fromDraft).toMatchObject({ dirty: true, imported: true, annots: [annot('x')] });

    const fromStore = await ensureSession(F);
    expect(fromStore).toMatchObject({ dirty: false, imported: false, annots: [], past: [], slots: {} });

    await expect(ensureSession('gone')).rejects.toBeInstanceOf(MissingFileError);
  });

  it.each([
    ['a readable handle: the file is read again and stored', { kind: 'file' as const, name: 'h.pdf', getFile: async () => new File([bytes(7, 8)], 'h.pdf') }, [7, 8]],
    ['no handle', null, null],
    ['a handle that cannot read (no permission)', { kind: 'file' as const, name: 'h.pdf', getFile: () => Promise.reject(new Error('NotAllowedError')) }, null],
  ])('stored bytes gone, %s', async (_case, handle, expected) => {
    const put: string[] = [];
    wireStandIns({ getHandle: async () => handle, putFileBytes: async (id) => void put.push(id) });
    if (expected) {
      expect([...(await ensureSession('h')).base]).toEqual(expected);
      expect(put).toEqual(['h']);
    } else {
      await expect(ensureSession('h')).rejects.toBeInstanceOf(MissingFileError);
    }
  });

  it('shares one creation between concurrent callers', async () => {
    const read = vi.fn(async () => bytes(5));
    wireStandIns({ getFileBytes: read });
    const [x, y] = await Promise.all([ensureSession('z'), ensureSession('z')]);
    expect(x).toBe(y);
    expect(read).toHaveBeenCalledTimes(1);
  });

  it('a port used before it is wired throws instead of answering nothing', async () => {
    unwireStandIns();
    await expect(ensureSession(F)).rejects.toBeInstanceOf(PortNotWiredError);
    for (const port of Object.values(sessionPorts)) expect(() => port()).toThrow(PortNotWiredError);
    // a save through an unwired storage fails and says so; it never reports success
    wireStandIns({ getFileBytes: async () => bytes(1) });
    await ensureSession(F);
    sessionPorts.storage.unwire();
    const failures: unknown[] = [];
    expect(await saveSession(F, (err) => failures.push(err))).toBe(false);
    expect(failures[0]).toBeInstanceOf(PortNotWiredError);
  });

  it('treats an unreadable draft as no draft', async () => {
    wireStandIns({ readDraft: async () => Promise.reject(new Error('quota')) });
    expect((await ensureSession(F)).dirty).toBe(false);
  });
});

describe('history', () => {
  it('keeps 40 of 41 annotation changes; undoing them all leaves the document unsaved; redo returns', async () => {
    await ensureSession(F);
    for (let i = 0; i < 41; i++) commitAnnots(F, (list) => [...list, annot(`n${i}`)]);
    expect(getSession(F)!.past).toHaveLength(40);
    let steps = 0;
    while (getSession(F)!.past.length > 0) {
      await undo(F);
      steps++;
    }
    expect(steps).toBe(40);
    expect(getSession(F)!.annots.map((a) => a.id)).toEqual(['n0']);
    expect(getSession(F)!.dirty).toBe(true);
    await undo(F); // nothing left: no change
    expect(getSession(F)!.future).toHaveLength(40);
    for (let i = 0; i < 40; i++) await redo(F);
    expect(getSession(F)!.annots).toHaveLength(41);
    expect(displayed).toEqual([]); // annotation-only steps never reopen the document
  });

  it('snapshots share the byte arrays and annotation lists instead of copying them', async () => {
    const s0 = await ensureSession(F);
    commitAnnots(F, () => [annot('a')]);
    const s1 = getSession(F)!;
    expect(s1.past[0].base).toBe(s0.base);
    expect(s1.past[0].annots).toBe(s0.annots);
    await commitBytes(F, () => bytes(7));
    expect(getSession(F)!.past[1].annots).toBe(s1.annots);
  });

  it('undo of a byte change replaces the displayed document; annotation changes and no-ops do not count', async () => {
    const s0 = await ensureSession(F);
    commitAnnots(F, (l) => l); // same list: nothing happens
    expect(getSession(F)).toBe(s0);
    await commitBytes(F, () => bytes(8));
    await undo(F);
    expect(getSession(F)!.base).toBe(s0.base);
    expect(displayed.map(([, b]) => [...b])).toEqual([[8], [1, 2, 3]]);
  });

  it('drops the oldest steps once their document copies pass 512 MB, keeping the newest', async () => {
    await ensureSession(F);
    // untouched zero-filled arrays: the test does not really hold 800 MB
    const big = () => new Uint8Array(200 * 1024 * 1024);
    const copies: Uint8Array[] = [];
    for (let i = 0; i < 4; i++) await commitBytes(F, () => copies[copies.push(big()) - 1]);
    const s = getSession(F)!;
    // the original and the first copy went; two 200 MB copies stay besides the current one
    // identities only: comparing 200 MB arrays element by element is what would be slow
    expect(s.past.map((snap) => copies.indexOf(snap.base))).toEqual([1, 2]);
    expect(s.base === copies[3]).toBe(true);
    await undo(F);
    await undo(F);
    expect(getSession(F)!.base === copies[1]).toBe(true);
  });

  it.each([
    ['at most 40 steps whatever their size', 45, 1, Infinity, 40],
    ['copies beyond the cap drop the oldest steps', 10, 100, 350, 3],
    ['one copy over the cap alone is still kept', 3, 1000, 350, 1],
  ])('history cap: %s', (_name, count, size, cap, kept) => {
    let past: ReturnType<typeof pushLimited> = [];
    for (let i = 0; i < count; i++) past = pushLimited(past, { base: new Uint8Array(size), annots: [] }, { bytes: cap });
    expect(past).toHaveLength(kept);
  });

  it('history cap counts a shared copy once and not the current bytes', () => {
    const shared = new Uint8Array(300);
    const current = new Uint8Array(300);
    let past: ReturnType<typeof pushLimited> = [];
    for (let i = 0; i < 5; i++) past = pushLimited(past, { base: shared, annots: [] }, { bytes: 350, current });
    past = pushLimited(past, { base: current, annots: [] }, { bytes: 350, current });
    expect(past).toHaveLength(6);
    expect(HISTORY_BYTE_LIMIT).toBe(512 * 1024 * 1024);
  });

  it('keeps the selection while the selected record exists, takes a given one, clears on delete', async () => {
    await ensureSession(F);
    commitAnnots(F, () => [annot('a'), annot('b')], 'b');
    commitAnnots(F, (l) => [...l, annot('c')]);
    expect(getSession(F)!.selectedId).toBe('b');
    commitAnnots(F, (l) => l.filter((a) => a.id !== 'b'));
    expect(getSession(F)!.selectedId).toBeNull();
    const before = getSession(F);
    deleteAnnots(F, ['nope']);
    expect(getSession(F)).toBe(before);
    updateAnnot(F, 'a', (a) => ({ ...a, contents: 'hi' }));
    expect(getSession(F)!.annots[0]).toMatchObject({ contents: 'hi', modified: expect.any(Number) });
  });
});

describe('committing bytes', () => {
  it.each([
    ['an ordinary failure shows its message', new Error('Margins are larger than the page.'), 'Margins are larger than the page.'],
    ['an encrypted document shows the protected text', Object.assign(new Error('x'), { name: 'EncryptedPDFError' }), 'This document is password protected. Remove security in Protect mode to edit it.'],
    ['"encrypted" in the message counts too', new Error('Input document to `PDFDocument.load` is ENCRYPTED.'), 'This document is password protected. Remove security in Protect mode to edit it.'],
    ['a cancelled change says nothing', Object.assign(new Error('Cancelled'), { name: 'AbortError' }), null],
  ])('a failing transform leaves past, base and dirty: %s', async (_, error, toast) => {
    await ensureSession(F);
    commitAnnots(F, () => [annot('a')]);
    const before = getSession(F)!;
    const ok = await commitBytes(F, async () => {
      throw error;
    });
    expect(ok).toBe(false);
    const after = getSession(F)!;
    expect(after.past).toBe(before.past);
    expect(after.base).toBe(before.base);
    expect(after.dirty).toBe(before.dirty);
    expect(toasts).toEqual(toast ? [toast] : []);
  });

  it('runs two concurrent transforms one after the other, each on the result of the previous', async () => {
    await ensureSession(F);
    const seen: number[][] = [];
    const slowAppend = (v: number) => async (base: Uint8Array) => {
      seen.push([...base]);
      await new Promise((r) => setTimeout(r, v === 10 ? 20 : 0));
      return new Uint8Array([...base, v]);
    };
    const results = await Promise.all([commitBytes(F, slowAppend(10)), commitBytes(F, slowAppend(20))]);
    expect(results).toEqual([true, true]);
    expect(seen).toEqual([[1, 2, 3], [1, 2, 3, 10]]);
    expect([...getSession(F)!.base]).toEqual([1, 2, 3, 10, 20]);
    expect(getSession(F)!.past).toHaveLength(2);
  });

  it('a failure does not block the next change of the same file', async () => {
    await ensureSession(F);
    const first = commitBytes(F, () => Promise.reject(new Error('boom')));
    const second = commitBytes(F, () => bytes(4));
    expect(await first).toBe(false);
    expect(await second).toBe(true);
  });

  it('fails with the missing-file message when the bytes are gone', async () => {
    expect(await commitBytes('gone', () => bytes(1))).toBe(false);
    expect(toasts).toEqual(['This file is no longer available']);
  });

  it('moves annotations with their pages and drops those of removed pages', async () => {
    await ensureSession(F);
    commitAnnots(F, () => [annot('p1', 1), annot('p2', 2), annot('p3', 3)], 'p2');
    // pages reversed, page 2 deleted
    await commitBytes(F, () => bytes(0), new Map([[1, 2], [3, 1]]));
    const s = getSession(F)!;
    expect(s.annots.map((a) => [a.id, a.page])).toEqual([['p1', 2], ['p3', 1]]);
    expect(s.selectedId).toBeNull();
  });
});

describe('page-map forms', () => {
  const list = [annot('a', 1), annot('b', 2)];
  it.each<[string, PageMap | undefined, Array<[string, number]>]>([
    ['no map keeps everything', undefined, [['a', 1], ['b', 2]]],
    ['Map', new Map([[2, 1]]), [['b', 1]]],
    ['record', { 1: 2, 2: 1 }, [['a', 2], ['b', 1]]],
    ['function with null', (p) => (p === 1 ? null : p), [['b', 2]]],
  ])('%s', (_, map, expected) => {
    expect(remapAnnots(list, map).map((a) => [a.id, a.page])).toEqual(expected);
  });
});

describe('annotations a byte change removes', () => {
  it('go in the same undo step, and come back with undo', async () => {
    await ensureSession(F);
    commitAnnots(F, () => [annot('keep'), annot('drop')]);
    expect(await commitBytes(F, (b) => new Uint8Array([...b, 7]), undefined, (a) => a.id !== 'drop')).toBe(true);
    expect(getSession(F)!.annots.map((a) => a.id)).toEqual(['keep']);
    await undo(F);
    expect(getSession(F)!.annots.map((a) => a.id)).toEqual(['keep', 'drop']);
    expect([...getSession(F)!.base]).toEqual([1, 2, 3]);
  });
});

describe('saving', () => {
  it.each([
    ['no handle → library', null, true, 'library'],
    ['handle written → disk', { kind: 'file', name: 'a.pdf' }, true, 'disk'],
    ['refused permission → library', { kind: 'file', name: 'a.pdf' }, false, 'library'],
  ] as const)('%s', async (_, handle, writes, expected) => {
    const setSizes: number[] = [];
    const recents: unknown[] = [];
    wireStandIns({
      getHandle: async () => handle,
      writeThroughHandle: async () => writes,
      setTabsFileSize: (_id, n) => void setSizes.push(n),
      updateRecent: (_id, p) => void recents.push(p),
    });
    await ensureSession(F);
    await commitBytes(F, () => bytes(4, 5));
    drafts.set(F, { base: bytes(4, 5), annots: [], imported: false });
    expect(await saveSession(F)).toBe(expected);
    expect(getSession(F)!.dirty).toBe(false);
    expect(drafts.has(F)).toBe(false);
    expect([...stored.get(F)!]).toEqual([4, 5]);
    expect(setSizes).toEqual([2]);
    expect(recents).toEqual([{ size: 2, thumb: undefined }]);
    // history survives a save
    expect(getSession(F)!.past).toHaveLength(1);
  });

  it('a failing save returns false and keeps the document unsaved', async () => {
    wireStandIns({ storeBytes: async () => Promise.reject(new Error('disk full')) });
    await ensureSession(F);
    lock.set(F, () => 'k');
    expect(await saveSession(F)).toBe(false);
    expect(getSession(F)!.dirty).toBe(true);
  });

  it('applies what a slot keeps pending to the saved bytes only', async () => {
    finishing = async (b) => new Uint8Array([...b, 99]);
    await ensureSession(F);
    lock.set(F, () => 'u');
    expect(getSession(F)!.dirty).toBe(true);
    expect(await saveSession(F)).toBe('library');
    expect([...stored.get(F)!]).toEqual([1, 2, 3, 99]);
    expect([...getSession(F)!.base]).toEqual([1, 2, 3]);
  });

  it('a pending state that cannot be applied fails the save, writes nothing and tells why', async () => {
    finishing = async () => Promise.reject(new Error('Could not set the password.'));
    await ensureSession(F);
    lock.set(F, () => 'u');
    const failures: unknown[] = [];
    expect(await saveSession(F, (err) => failures.push(err))).toBe(false);
    expect(failures.map((e) => (e as Error).message)).toEqual(['Could not set the password.']);
    expect([...stored.get(F)!]).toEqual([1, 2, 3]);
    expect(getSession(F)!.dirty).toBe(true);
  });

  it('a change committed during the save stays unsaved', async () => {
    let release!: () => void;
    wireStandIns({ storeBytes: () => new Promise<void>((r) => (release = r)) });
    await ensureSession(F);
    lock.set(F, () => 'k');
    const saving = saveSession(F);
    await new Promise((r) => setTimeout(r, 0));
    commitAnnots(F, () => [annot('late')]);
    release();
    expect(await saving).toBe('library');
    expect(getSession(F)!.dirty).toBe(true);
  });

  it('a change of a slot that is no unsaved change (a plan) during the save leaves it saved', async () => {
    let release!: () => void;
    wireStandIns({ storeBytes: () => new Promise<void>((r) => (release = r)) });
    await ensureSession(F);
    lock.set(F, () => 'k');
    const saving = saveSession(F);
    await new Promise((r) => setTimeout(r, 0));
    plan.set(F, (list) => [...list, 'mark']);
    release();
    expect(await saving).toBe('library');
    expect(getSession(F)!.dirty).toBe(false);
    expect(plan.get(F)).toEqual(['mark']);
  });
});

describe('mode slots', () => {
  it('a plan changes neither the unsaved flag nor the history; a pending state marks unsaved and is drafted', async () => {
    await ensureSession(F);
    plan.set(F, () => ['m1']);
    expect(getSession(F)).toMatchObject({ dirty: false, past: [] });
    expect(draftCalls).toEqual([]);
    lock.set(F, () => 'k');
    expect(getSession(F)).toMatchObject({ dirty: true, past: [] });
    expect(draftCalls).toEqual([F]);
    // set on a file without a session changes nothing
    expect(plan.set('other', () => ['x'])).toBe(false);
    expect(plan.get('other')).toEqual([]);
  });

  it('a slot with a draft form comes back from the draft; one without starts afresh', async () => {
    drafts.set(F, { base: bytes(9), annots: [], imported: true, slots: { 'test.lock': { key: 'k2' }, 'test.plan': ['lost'], 'gone.slot': 1 } });
    await ensureSession(F);
    expect(lock.get(F)).toBe('k2');
    expect(plan.get(F)).toEqual([]);
  });
});

describe('closing', () => {
  it('discard drops the session and the draft; release keeps only the listed files', async () => {
    stored.set('b', bytes(2));
    await ensureSession(F);
    await ensureSession('b');
    commitAnnots(F, () => [annot('a')]);
    drafts.set(F, { base: bytes(1), annots: [annot('a')], imported: false });
    discardSession(F);
    expect(getSession(F)).toBeUndefined();
    expect(drafts.has(F)).toBe(false);
    expect((await ensureSession(F)).dirty).toBe(false);
    releaseSessions(new Set(['b']));
    expect(Object.keys(useSessionStore.getState().sessions)).toEqual(['b']);
  });

  it('a release never drops the session or the view of a file a tab still shows', async () => {
    stored.set('b', bytes(2));
    await ensureSession(F);
    await ensureSession('b');
    commitAnnots(F, () => [annot('a')]);
    const released: string[][] = [];
    wireStandIns({
      shownFiles: () => [F],
      releaseViews: (keep) => void released.push([...keep].sort()),
    });
    // A stale list that misses the shown file: it keeps its unsaved change and its view.
    releaseSessions(new Set(['b']));
    expect(Object.keys(useSessionStore.getState().sessions).sort()).toEqual([F, 'b']);
    expect(getSession(F)?.annots).toEqual([annot('a')]);
    expect(released).toEqual([[F, 'b']]);
    releaseSessions([]);
    expect(Object.keys(useSessionStore.getState().sessions)).toEqual([F]);
  });
});

describe('importing the document\'s own annotations', () => {
  it('converts once for concurrent callers, outside the history and without marking the document unsaved', async () => {
    wireStandIns({ isDocumentOpen: () => true });
    let runs = 0;
    registerAnnotationIo({
      importAnnots: async () => (runs++, { records: [annot('pdf-12R', 1)], base: bytes(7) }),
      writeAnnots: async (b) => b,
    });
    await ensureSession(F);
    commitAnnots(F, () => [annot('mine')]);
    await Promise.all([ensureImported(F), ensureImported(F)]);
    await ensureImported(F);
    const s = getSession(F)!;
    expect(runs).toBe(1);
    expect(s).toMatchObject({ imported: true, importing: false });
    expect(s.annots.map((a) => a.id)).toEqual(['mine', 'pdf-12R']);
    expect([...s.base]).toEqual([7]);
    expect(s.past).toHaveLength(1);
    expect(displayed.map(([, b]) => [...b])).toEqual([[7]]);
  });

  it('a failed import marks the session imported without retrying', async () => {
    wireStandIns({ isDocumentOpen: () => true });
    registerAnnotationIo({ importAnnots: async () => Promise.reject(new Error('bad annotation')), writeAnnots: async (b) => b });
    await ensureSession(F);
    await ensureImported(F);
    expect(getSession(F)).toMatchObject({ imported: true, importing: false, dirty: false, annots: [] });
  });
});

describe('replacing with final bytes', () => {
  it('stores the bytes and starts a clean history', async () => {
    const sizes: number[] = [];
    wireStandIns({ setTabsFileSize: (_id, n) => void sizes.push(n) });
    await ensureSession(F);
    commitAnnots(F, () => [annot('a')]);
    lock.set(F, () => 'x');
    plan.set(F, () => ['m']);
    drafts.set(F, { base: bytes(1), annots: [], imported: false });
    await replaceWithFinal(F, bytes(5, 6, 7));
    expect(getSession(F)).toMatchObject({ annots: [], past: [], future: [], dirty: false, imported: true, slots: {} });
    expect([...stored.get(F)!]).toEqual([5, 6, 7]);
    expect(drafts.has(F)).toBe(false);
    expect(sizes).toEqual([3]);
  });
});

describe('a repaired file', () => {
  it('works on the repaired copy, unsaved and without an undo step, the stored original untouched', async () => {
    await ensureSession(F);
    adoptRepairedBytes(F, bytes(7, 7));
    const s = getSession(F)!;
    expect([...s.base]).toEqual([7, 7]);
    expect(s.dirty).toBe(true);
    expect(s.past).toEqual([]);
    expect(draftCalls).toEqual([F]);
    expect([...stored.get(F)!]).toEqual([1, 2, 3]);
    await saveSession(F);
    expect([...stored.get(F)!]).toEqual([7, 7]);
  });

  it('a session with pending annotations shows its base alone and keeps the records beside the repaired copy', async () => {
    await ensureSession(F);
    commitAnnots(F, () => [annot('n')]);
    expect([...(await shownBytes(F))]).toEqual([1, 2, 3]);
    adoptRepairedBytes(F, bytes(7, 7));
    expect([...getSession(F)!.base]).toEqual([7, 7]);
    expect(getSession(F)!.annots.map((a) => a.id)).toEqual(['n']);
  });
});
