import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { FileHandleLike } from './ports';
import { unwireStandIns, wireStandIns } from './testing/standIns';
import { useSessionStore } from './store';
import { exportCopy, isStoringFile, newBlankDocument, openDropped, openFiles, pickAndOpen } from './open';
import { commitAnnots, ensureSession, getSession } from './session';

let opened: Array<{ title: string; fileId: string; fileSize: number | null }>;
let handles: Map<string, FileHandleLike>;
let toasts: string[];

const file = (name: string, type = '', body = 'x') => new File([body], name, { type, lastModified: 5 });
const handle = (name: string, kind: 'file' | 'directory' = 'file'): FileHandleLike => ({ kind, name });

beforeEach(() => {
  opened = [];
  handles = new Map();
  toasts = [];
  useSessionStore.setState({ sessions: {} });
  wireStandIns({
    openDocument: (tab) => void opened.push(tab),
    putHandle: async (id, h) => void handles.set(id, h),
    putFileBytes: async () => undefined,
    getFileBytes: async () => new Uint8Array([1]),
    showToast: (t) => void toasts.push(t),
  });
});
afterEach(() => unwireStandIns());

describe('opening files', () => {
  it('opens only PDFs, by media type or by name in any case', () => {
    const n = openFiles([file('notes.txt', 'text/plain'), file('a.PDF'), file('b', 'application/pdf'), file('c.pdf.txt')]);
    expect(n).toBe(2);
    expect(opened.map((t) => t.title)).toEqual(['a.PDF', 'b']);
    expect(opened[0]).toEqual({ title: 'a.PDF', fileId: 'a.PDF:1:5', fileSize: 1 });
  });

  it('pairs dropped files with their handles by position; only file handles are kept', async () => {
    const files = [file('a.pdf'), file('dir.pdf'), file('notes.txt')];
    const hs = [handle('a.pdf'), handle('dir.pdf', 'directory'), handle('notes.txt')];
    const items = files.map((f, i) => ({ kind: 'file', getAsFile: () => f, getAsFileSystemHandle: async () => hs[i] }));
    const data = { items: [{ kind: 'string', getAsFile: () => null }, ...items], files } as unknown as DataTransfer;
    expect(await openDropped(data)).toBe(2);
    expect([...handles.entries()]).toEqual([['a.pdf:1:5', hs[0]]]);
  });

  it('a cancelled picker does nothing; a failing one falls back to the file input', async () => {
    wireStandIns({ showOpenFilePicker: async () => Promise.reject(Object.assign(new Error('x'), { name: 'AbortError' })) });
    let clicks = 0;
    wireStandIns({ fileInput: () => ({ click: () => void clicks++ }) as HTMLInputElement });
    expect(await pickAndOpen()).toBe(0);
    expect(clicks).toBe(0);
    wireStandIns({ showOpenFilePicker: async () => Promise.reject(new Error('not allowed')) });
    await pickAndOpen();
    expect(clicks).toBe(1);
  });

  it('files chosen in the picker open with their handles', async () => {
    const h = { kind: 'file' as const, name: 'p.pdf', getFile: async () => file('p.pdf') };
    wireStandIns({ showOpenFilePicker: async () => [h] });
    expect(await pickAndOpen()).toBe(1);
    expect(handles.get('p.pdf:1:5')).toBe(h);
  });
});

describe('a newly opened file waits for its bytes before its tab is stored', () => {
  function deferred() {
    let resolve!: () => void;
    const promise = new Promise<void>((r) => (resolve = r));
    return { promise, resolve };
  }

  it('counts as storing until both the bytes and the handle are written, then says so once', async () => {
    const bytesWrite = deferred();
    const handleWrite = deferred();
    const stored: string[] = [];
    wireStandIns({
      putFileBytes: () => bytesWrite.promise,
      putHandle: () => handleWrite.promise,
      fileStored: (id) => void stored.push(id),
    });
    openFiles([{ file: file('a.pdf'), handle: handle('a.pdf') }]);
    expect(isStoringFile('a.pdf:1:5')).toBe(true);
    bytesWrite.resolve();
    await new Promise((r) => setTimeout(r, 0));
    expect(isStoringFile('a.pdf:1:5')).toBe(true);
    handleWrite.resolve();
    await new Promise((r) => setTimeout(r, 0));
    expect(isStoringFile('a.pdf:1:5')).toBe(false);
    expect(stored).toEqual(['a.pdf:1:5']);
  });

  it('a failed write ends the wait too; a file whose tab is already shown never waits', async () => {
    const stored: string[] = [];
    wireStandIns({ putFileBytes: () => Promise.reject(new Error('quota')), fileStored: (id) => void stored.push(id) });
    openFiles([file('b.pdf')]);
    await new Promise((r) => setTimeout(r, 0));
    expect(isStoringFile('b.pdf:1:5')).toBe(false);
    expect(stored).toEqual(['b.pdf:1:5']);

    wireStandIns({ putFileBytes: () => new Promise(() => undefined), isFileShown: (id) => id === 'c.pdf:1:5' });
    openFiles([file('c.pdf')]);
    expect(isStoringFile('c.pdf:1:5')).toBe(false);
  });
});

describe('blank documents', () => {
  it.each([
    ['Untitled', 'Untitled'],
    ['بلا عنوان', 'Untitled'],
  ])('"%s" opens as a blank tab; the file stores %s as its title', async (title, stored) => {
    const titles: string[] = [];
    wireStandIns({ createBlankPdf: (t) => (titles.push(t), new Uint8Array([1, 2])), makeDocId: () => 'doc_1' });
    expect(await newBlankDocument(title)).toBe('gen:doc_1');
    expect(titles).toEqual([stored]);
    expect(opened).toEqual([{ title, fileId: 'gen:doc_1', fileSize: null }]);
  });
});

describe('saving a copy', () => {
  it('a cancelled save picker returns false, shows nothing and leaves the document as it was', async () => {
    wireStandIns({ showSaveFilePicker: async () => Promise.reject(Object.assign(new Error('x'), { name: 'AbortError' })) });
    await ensureSession('f');
    commitAnnots('f', () => [{ id: 'a', page: 1, kind: 'note' }]);
    commitAnnots('f', () => []); // unsaved, with no pending records to write
    const before = getSession('f');
    expect(await exportCopy('f', 'f.pdf')).toBe(false);
    expect(toasts).toEqual([]);
    expect(getSession('f')).toBe(before);
  });

  it('writes through the chosen handle and reports a failed write', async () => {
    const written: Uint8Array[] = [];
    wireStandIns({
      showSaveFilePicker: async () => handle('copy.pdf'),
      writeThroughHandle: async (_h, b) => (written.push(b), written.length === 1),
      t: (k) => k,
    });
    expect(await exportCopy('f', 'copy.pdf')).toBe(true);
    expect(await exportCopy('f', 'copy.pdf')).toBe(false);
    expect(toasts).toEqual(['save.failed']);
  });
});
