import { afterEach, describe, expect, it } from 'vitest';
import { fetchLaunchFiles, reviveHandle, showOpenFilePicker, showSaveFilePicker, toStorable, type FileHandle } from './fileAccess';

type Call = { command: string; args: Record<string, unknown>; data?: unknown };

/** A stand-in for the host's channel on a minimal window. */
function fakeHost(answer: (call: Call) => unknown): Call[] {
  const calls: Call[] = [];
  (globalThis as unknown as { window: unknown }).window = {
    __PAGORA_HOST__: {
      label: 'main',
      invoke: async (command: string, args: Record<string, unknown> = {}, data?: unknown) => {
        const call = { command, args, data };
        calls.push(call);
        const result = answer(call);
        if (result instanceof Error) throw result;
        return result;
      },
    },
  };
  return calls;
}

afterEach(() => {
  delete (globalThis as unknown as { window?: unknown }).window;
});

describe('host file handles', () => {
  it('survive storage as plain records and work again once revived', async () => {
    const calls = fakeHost(({ command }) => {
      if (command === 'fs.showOpenFilePicker') return [{ grant: 'g1', kind: 'file', name: 'Report.pdf' }];
      if (command === 'fs.describe') return { name: 'Report.pdf', size: 3, lastModified: 1700000000000 };
      if (command === 'fs.read') return new Uint8Array([1, 2, 3]).buffer;
      if (command === 'fs.queryPermission') return 'prompt';
      return null;
    });
    const [handle] = await showOpenFilePicker({ multiple: true });
    // What IndexedDB keeps: a structured clone, or the explicit storable form.
    for (const stored of [structuredClone(handle), toStorable(handle)]) {
      expect(stored).toEqual({ grant: 'g1', kind: 'file', name: 'Report.pdf' });
      const revived = reviveHandle(stored) as FileHandle;
      expect(revived.kind).toBe('file');
      expect(await revived.queryPermission({ mode: 'readwrite' })).toBe('prompt');
      const file = await revived.getFile();
      expect([file.name, file.size, file.lastModified, file.type]).toEqual(['Report.pdf', 3, 1700000000000, 'application/pdf']);
    }
    expect(calls.find((c) => c.command === 'fs.queryPermission')?.args).toEqual({ grant: 'g1', mode: 'readwrite' });
  });

  it('revives only well-formed records', () => {
    for (const bad of [null, 'g1', {}, { grant: '', kind: 'file', name: 'a' }, { grant: 'g', kind: 'link', name: 'a' }, { kind: 'file', name: 'a' }]) {
      expect(reviveHandle(bad)).toBeNull();
    }
  });

  it('writes everything in one host write on close, and nothing on abort', async () => {
    const calls = fakeHost(({ command }) => (command === 'fs.showSaveFilePicker' ? { grant: 'g2', kind: 'file', name: 'copy.pdf' } : null));
    const handle = await showSaveFilePicker({ suggestedName: 'copy.pdf' });
    const w = await handle.createWritable();
    await w.write(new Uint8Array([37, 80]));
    await w.write({ type: 'write', data: 'DF' });
    await w.write(new Blob(['-1']));
    await w.close();
    const writes = calls.filter((c) => c.command === 'fs.write');
    expect(writes).toHaveLength(1);
    expect(writes[0].args).toEqual({ grant: 'g2' });
    expect(new TextDecoder().decode(await (writes[0].data as Blob).arrayBuffer())).toBe('%PDF-1');
    await expect(w.write('more')).rejects.toThrow();

    const aborted = await handle.createWritable();
    await aborted.write('x');
    await aborted.abort();
    expect(calls.filter((c) => c.command === 'fs.write')).toHaveLength(1);
  });

  it('passes the host errors through by name', async () => {
    fakeHost(() => Object.assign(new Error('The user aborted a request.'), { name: 'AbortError' }));
    await expect(showSaveFilePicker()).rejects.toMatchObject({ name: 'AbortError' });
  });
});

describe('launch files', () => {
  const named = (name: string, message: string) => Object.assign(new Error(message), { name });

  it('come with handles that write back to them; one removed since the launch is left out', async () => {
    const calls = fakeHost(({ command, args }) => {
      if (command === 'fs.takeLaunchFiles')
        return [
          { grant: 'g1', kind: 'file', name: 'a.pdf' },
          { grant: 'g2', kind: 'file', name: 'gone.pdf' },
          { grant: 'g3', kind: 'file', name: 'b.PDF' },
        ];
      if (args.grant === 'g2') return named('NotFoundError', 'The file \u201cgone.pdf\u201d no longer exists.');
      if (command === 'fs.describe') return { name: args.grant === 'g1' ? 'a.pdf' : 'b.PDF', size: 2, lastModified: 1700000000000 };
      if (command === 'fs.read') return new Uint8Array([37, 80]).buffer;
      return null;
    });
    const items = await fetchLaunchFiles();
    expect(items.map((i) => [i.file.name, i.file.lastModified, toStorable(i.handle as FileHandle)])).toEqual([
      ['a.pdf', 1700000000000, { grant: 'g1', kind: 'file', name: 'a.pdf' }],
      ['b.PDF', 1700000000000, { grant: 'g3', kind: 'file', name: 'b.PDF' }],
    ]);
    expect(calls.filter((c) => c.command === 'fs.takeLaunchFiles')).toHaveLength(1);
  });

  it('reach a window refused file access without a handle, and nothing outside the host', async () => {
    fakeHost(({ command }) => {
      if (command === 'fs.takeLaunchFiles') return named('NotAllowedError', 'window "x" may not call host services');
      if (command === 'launch_file_name') return 'Report.pdf';
      if (command === 'take_launch_file') return new Uint8Array([37]).buffer;
      return null;
    });
    const [item, ...rest] = await fetchLaunchFiles();
    expect([item.file.name, item.file.type, item.handle, rest.length]).toEqual(['Report.pdf', 'application/pdf', null, 0]);
    delete (globalThis as unknown as { window?: unknown }).window;
    expect(await fetchLaunchFiles()).toEqual([]);
  });
});
