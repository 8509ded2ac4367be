import { afterEach, describe, expect, test, vi } from 'vitest';
import { unzipSync } from 'fflate';
import type { DirectoryHandle, FileHandle } from '../../platform/fileAccess';
import { zip } from '../../worker/jobs/zip';
import type { JobContext } from '../../engine/jobs/protocol';
import { JobRunner, registerJobStopper } from './runner';
import { freeName, outputBaseName, saveOutputs, type OutputFile, type SaveTarget } from './saveOutputs';

const named = (name: string, message = name) => Object.assign(new Error(message), { name });

describe('job runner', () => {
  test('progress while running, idle with the value afterwards', async () => {
    const runner = new JobRunner();
    const states: string[] = [];
    runner.subscribe(() => {
      const s = runner.getState();
      states.push(s.running ? `${s.done}/${s.total} ${s.label ?? ''}`.trim() : 'idle');
    });
    const value = await runner.run(async ({ progress }) => {
      progress(1, 4, 'Pictures');
      progress(2, 4);
      return 42;
    });
    expect(value).toBe(42);
    expect(states).toEqual(['0/0', '1/4 Pictures', '2/4 Pictures', 'idle']);
  });

  test('a failure leaves its message; cancellation leaves nothing', async () => {
    const runner = new JobRunner();
    expect(await runner.run(async () => Promise.reject(new Error('Could not read this image.')))).toBeUndefined();
    expect(runner.getState()).toEqual({ running: false, done: 0, total: 0, error: 'Could not read this image.' });
    runner.clearError();
    expect(runner.getState().error).toBeUndefined();
    await runner.run(async () => Promise.reject(named('AbortError', 'Cancelled')));
    expect(runner.getState()).toEqual({ running: false, done: 0, total: 0 });
  });

  test('a new run aborts the one before, whose late result and progress change nothing', async () => {
    const runner = new JobRunner();
    let release!: () => void;
    let firstSignal!: AbortSignal;
    let firstProgress!: (d: number, t: number) => void;
    const first = runner.run(({ signal, progress }) => {
      firstSignal = signal;
      firstProgress = progress;
      return new Promise<string>((resolve) => (release = () => resolve('old')));
    });
    const second = runner.run(async ({ progress }) => {
      progress(1, 2);
      return new Promise<string>(() => undefined);
    });
    expect(firstSignal.aborted).toBe(true);
    firstProgress(9, 9);
    release();
    expect(await first).toBe('old');
    expect(runner.getState()).toMatchObject({ running: true, done: 1, total: 2 });
    runner.abort();
    void second;
  });

  test('cancel stops registered engines too and returns to idle', async () => {
    const runner = new JobRunner();
    const stop = vi.fn();
    const remove = registerJobStopper(stop);
    const pending = runner.run(({ signal }) => new Promise((_, reject) => signal.addEventListener('abort', () => reject(named('AbortError')))));
    runner.cancel();
    expect(await pending).toBeUndefined();
    expect(stop).toHaveBeenCalledOnce();
    expect(runner.getState()).toEqual({ running: false, done: 0, total: 0 });
    remove();
  });
});

interface MemoryFolder {
  handle: DirectoryHandle;
  files: Map<string, Uint8Array>;
  folders: Map<string, MemoryFolder>;
  state: { gone: boolean; failWriteOf: string };
  text(name: string): string;
}

/** An in-memory folder; `gone` makes it fail as a folder deleted behind the program's back would. */
function memoryFolder(initial: Record<string, string> = {}): MemoryFolder {
  const files = new Map<string, Uint8Array>(Object.entries(initial).map(([k, v]) => [k, new TextEncoder().encode(v)]));
  const folders = new Map<string, MemoryFolder>();
  const state = { gone: false, failWriteOf: '' };
  const fileHandle = (name: string): FileHandle =>
    ({
      kind: 'file',
      name,
      async createWritable() {
        const parts: Uint8Array[] = [];
        return {
          async write(data: Uint8Array) {
            if (state.failWriteOf === name) throw named('NotReadableError', 'disk full');
            parts.push(data);
          },
          async close() {
            files.set(name, new Uint8Array(parts.flatMap((p) => Array.from(p))));
          },
          async abort() {
            parts.length = 0;
          },
        };
      },
    }) as unknown as FileHandle;
  const handle = {
    kind: 'directory',
    name: 'out',
    async getFileHandle(name: string, options?: { create?: boolean }) {
      if (state.gone) throw named('NotFoundError', 'A requested file or directory could not be found.');
      if (!files.has(name) && !options?.create) throw named('NotFoundError');
      return fileHandle(name);
    },
    async getDirectoryHandle(name: string) {
      if (!folders.has(name)) folders.set(name, memoryFolder());
      return folders.get(name)!.handle;
    },
    async *values() {
      for (const name of files.keys()) yield fileHandle(name);
    },
  } as unknown as DirectoryHandle;
  return { handle, files, folders, state, text: (name: string) => new TextDecoder().decode(files.get(name)) };
}

const file = (name: string, text: string, mime = 'application/pdf'): OutputFile => ({ name, data: new TextEncoder().encode(text), mime });
const jobContext = {} as JobContext;

function target(over: Partial<SaveTarget> = {}) {
  const downloads: { name: string; type: string; bytes: Uint8Array }[] = [];
  const t: SaveTarget = {
    download: (bytes, name, type) => downloads.push({ bytes, name, type }),
    zip: async (files, subfolder) => zip(jobContext, files, subfolder),
    ...over,
  };
  return { t, downloads };
}

describe('saving outputs', () => {
  afterEach(() => vi.restoreAllMocks());

  test('nothing to save', async () => {
    expect(await saveOutputs([], {}, target().t)).toBeNull();
  });

  test('one file through the save picker, with its type; a cancelled picker does nothing', async () => {
    const folder = memoryFolder();
    const asked: unknown[] = [];
    const { t, downloads } = target({
      saveFilePicker: async (options) => {
        asked.push(options);
        return folder.handle.getFileHandle('chosen.pdf', { create: true });
      },
    });
    expect(await saveOutputs([file('report-Medium.pdf', 'PDF')], {}, t)).toBe('saved');
    expect(asked).toEqual([{ suggestedName: 'report-Medium.pdf', types: [{ description: 'PDF', accept: { 'application/pdf': ['.pdf'] } }] }]);
    expect(folder.text('chosen.pdf')).toBe('PDF');

    const cancelled = target({ saveFilePicker: async () => Promise.reject(named('AbortError')) });
    expect(await saveOutputs([file('a.pdf', 'x')], {}, cancelled.t)).toBeNull();
    expect(cancelled.downloads).toEqual([]);
    expect(downloads).toEqual([]);
  });

  test('a picker that fails otherwise, or a failed write, ends in a download', async () => {
    const broken = target({ saveFilePicker: async () => Promise.reject(named('SecurityError')) });
    expect(await saveOutputs([file('a.pdf', 'x')], {}, broken.t)).toBe('downloaded');
    expect(broken.downloads.map((d) => [d.name, d.type])).toEqual([['a.pdf', 'application/pdf']]);

    const folder = memoryFolder();
    folder.state.failWriteOf = 'a.pdf';
    const failing = target({ saveFilePicker: async () => folder.handle.getFileHandle('a.pdf', { create: true }) });
    expect(await saveOutputs([file('a.pdf', 'x')], {}, failing.t)).toBe('downloaded');
    expect(folder.files.has('a.pdf')).toBe(false);
  });

  test('several files without folder access: one ZIP named after the document; compressed types are stored', async () => {
    const { t, downloads } = target();
    const files = [file('page 1.jpg', 'J'.repeat(500), 'image/jpeg'), file('notes.txt', 'T'.repeat(500), 'text/plain'), file('notes.txt', 'second', 'text/plain')];
    expect(await saveOutputs(files, { zipName: 'Quarterly report', subfolder: 'pages' }, t)).toBe('downloaded');
    expect(downloads.map((d) => [d.name, d.type])).toEqual([['Quarterly report.zip', 'application/zip']]);
    const archive = downloads[0].bytes;
    expect(Object.keys(unzipSync(archive))).toEqual(['pages/page 1.jpg', 'pages/notes.txt', 'pages/notes (2).txt']);
    // The compression method of each local header: 0 stored, 8 deflated.
    const methods: number[] = [];
    for (let i = 0; i + 30 < archive.length; i++) {
      if (archive[i] === 0x50 && archive[i + 1] === 0x4b && archive[i + 2] === 3 && archive[i + 3] === 4) methods.push(archive[i + 8]);
    }
    expect(methods).toEqual([0, 8, 8]);
  });

  test('several files into a chosen folder: unsafe characters replaced, existing files kept, a subfolder made', async () => {
    const folder = memoryFolder();
    const sub = memoryFolder({ 'q_a.pdf': 'earlier' });
    folder.folders.set('out_1', sub);
    const { t } = target({ directoryPicker: async () => folder.handle });
    expect(await saveOutputs([file('q?a.pdf', 'new'), file('b:c.pdf', 'B')], { subfolder: 'out/1' }, t)).toBe('saved');
    expect(sub.text('q_a.pdf')).toBe('earlier');
    expect(sub.text('q_a (2).pdf')).toBe('new');
    expect(sub.text('b_c.pdf')).toBe('B');
  });

  test('a folder that goes away: a clear message, and no file left half-written', async () => {
    const folder = memoryFolder();
    const { t } = target({ directoryPicker: async () => folder.handle });
    folder.state.failWriteOf = 'two.pdf';
    await expect(saveOutputs([file('one.pdf', '1'), file('two.pdf', '2')], {}, t)).rejects.toThrow(
      'The folder could not be written. 1 of 2 files were saved.',
    );
    expect([...folder.files.keys()]).toEqual(['one.pdf']);
    folder.state.gone = true;
    await expect(saveOutputs([file('three.pdf', '3'), file('four.pdf', '4')], {}, t)).rejects.toThrow('0 of 2 files were saved.');
  });

  test('a cancelled folder picker saves nothing', async () => {
    const { t, downloads } = target({ directoryPicker: async () => Promise.reject(named('AbortError')) });
    expect(await saveOutputs([file('a.pdf', '1'), file('b.pdf', '2')], {}, t)).toBeNull();
    expect(downloads).toEqual([]);
  });

  test.each([
    ['Report.final.pdf', 'Report.final'],
    ['scan', 'scan'],
    ['.pdf', 'document'],
    ['', 'document'],
  ])('base name of %j is %j', (title, base) => {
    expect(outputBaseName(title)).toBe(base);
  });

  test('free names count up past every taken one, ignoring case', () => {
    expect(freeName('a.pdf', new Set(['a.pdf', 'a (2).pdf']))).toBe('a (3).pdf');
    expect(freeName('A.PDF', new Set(['a.pdf']))).toBe('A (2).PDF');
    expect(freeName('b.pdf', new Set(['a.pdf']))).toBe('b.pdf');
  });
});
