/**
 * File pickers and file handles. In a browser with the File System Access API these are the
 * browser's own; in the desktop program the host provides them: every handle names an opaque
 * grant the host issued when the user picked the file or folder, never a path.
 *
 * Host handles store as plain records `{ grant, kind, name }` (`toStorable()`, or a structured
 * clone of the handle itself) and come back as working handles through `reviveHandle`. After a
 * restart their permission is "prompt" until `requestPermission` is confirmed by the user.
 */
import { fetchLaunchFile, isDesktopShell, type HostChannel } from './hostBridge';

export type PermissionMode = 'read' | 'readwrite';
export interface PermissionDescriptor {
  mode?: PermissionMode;
}

export interface FilePickerAcceptType {
  description?: string;
  accept: Record<string, string | string[]>;
}
export interface OpenFilePickerOptions {
  multiple?: boolean;
  types?: FilePickerAcceptType[];
  excludeAcceptAllOption?: boolean;
  startIn?: string;
  id?: string;
}
export interface SaveFilePickerOptions {
  suggestedName?: string;
  types?: FilePickerAcceptType[];
  excludeAcceptAllOption?: boolean;
  startIn?: string;
  id?: string;
}
export interface DirectoryPickerOptions {
  mode?: PermissionMode;
  startIn?: string;
  id?: string;
}

export type WriteChunk = BufferSource | Blob | string;
export interface WritableFile {
  write(data: WriteChunk | { type: 'write'; data: WriteChunk }): Promise<void>;
  close(): Promise<void>;
  abort(): Promise<void>;
}

export interface FileHandle {
  readonly kind: 'file';
  readonly name: string;
  getFile(): Promise<File>;
  createWritable(): Promise<WritableFile>;
  queryPermission(descriptor?: PermissionDescriptor): Promise<PermissionState>;
  requestPermission(descriptor?: PermissionDescriptor): Promise<PermissionState>;
}

export interface DirectoryHandle {
  readonly kind: 'directory';
  readonly name: string;
  getFileHandle(name: string, options?: { create?: boolean }): Promise<FileHandle>;
  getDirectoryHandle(name: string, options?: { create?: boolean }): Promise<DirectoryHandle>;
  values(): AsyncIterableIterator<FileHandle | DirectoryHandle>;
  queryPermission(descriptor?: PermissionDescriptor): Promise<PermissionState>;
  requestPermission(descriptor?: PermissionDescriptor): Promise<PermissionState>;
}

export type Handle = FileHandle | DirectoryHandle;

/** The plain record a host handle is stored as. */
export interface HostHandleRecord {
  grant: string;
  kind: 'file' | 'directory';
  name: string;
}

type BrowserPickers = {
  showOpenFilePicker?: (options?: unknown) => Promise<FileHandle[]>;
  showSaveFilePicker?: (options?: unknown) => Promise<FileHandle>;
  showDirectoryPicker?: (options?: unknown) => Promise<DirectoryHandle>;
};

function host(): HostChannel | undefined {
  return typeof window === 'undefined' ? undefined : window.__PAGORA_HOST__;
}

function browser(): BrowserPickers {
  return typeof window === 'undefined' ? {} : (window as unknown as BrowserPickers);
}

function namedError(name: string, message: string): Error {
  const err = new Error(message);
  err.name = name;
  return err;
}

const MEDIA_TYPES: Record<string, string> = {
  pdf: 'application/pdf',
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  tif: 'image/tiff',
  tiff: 'image/tiff',
  bmp: 'image/bmp',
  txt: 'text/plain',
  csv: 'text/csv',
  html: 'text/html',
  htm: 'text/html',
  xml: 'application/xml',
  json: 'application/json',
  rtf: 'application/rtf',
  zip: 'application/zip',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
};

function mediaTypeOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : (MEDIA_TYPES[name.slice(dot + 1).toLowerCase()] ?? '');
}

async function chunkBytes(chunk: WriteChunk): Promise<Uint8Array> {
  if (typeof chunk === 'string') return new TextEncoder().encode(chunk);
  if (chunk instanceof Blob) return new Uint8Array(await chunk.arrayBuffer());
  if (chunk instanceof ArrayBuffer) return new Uint8Array(chunk.slice(0));
  const view = chunk as ArrayBufferView;
  return new Uint8Array(view.buffer, view.byteOffset, view.byteLength).slice();
}

/** Collects what is written and hands it to the host in one atomic write on close. */
class HostWritable implements WritableFile {
  private parts: Uint8Array[] = [];
  private state: 'open' | 'closed' | 'aborted' = 'open';

  constructor(private readonly channel: HostChannel, private readonly grant: string) {}

  async write(data: WriteChunk | { type: 'write'; data: WriteChunk }): Promise<void> {
    if (this.state !== 'open') throw new TypeError('The stream is closed.');
    let chunk: unknown = data;
    if (typeof data === 'object' && data !== null && !(data instanceof Blob) && 'type' in data) {
      const command = data as { type: unknown; data?: WriteChunk };
      if (command.type !== 'write') throw namedError('NotSupportedError', `Writing with "${String(command.type)}" is not supported.`);
      chunk = command.data;
    }
    this.parts.push(await chunkBytes(chunk as WriteChunk));
  }

  async close(): Promise<void> {
    if (this.state !== 'open') throw new TypeError('The stream is closed.');
    this.state = 'closed';
    const blob = new Blob(this.parts as BlobPart[]);
    this.parts = [];
    await this.channel.invoke('fs.write', { grant: this.grant }, blob);
  }

  async abort(): Promise<void> {
    this.state = 'aborted';
    this.parts = [];
  }
}

abstract class HostHandle {
  abstract readonly kind: 'file' | 'directory';
  // Only plain data as own properties: a structured clone of the handle is its stored record.
  constructor(readonly grant: string, readonly name: string) {}

  protected channel(): HostChannel {
    const channel = host();
    if (!channel) throw namedError('NotAllowedError', 'This handle belongs to the desktop program.');
    return channel;
  }

  toStorable(): HostHandleRecord {
    return { grant: this.grant, kind: this.kind, name: this.name };
  }

  async queryPermission(descriptor?: PermissionDescriptor): Promise<PermissionState> {
    return (await this.channel().invoke('fs.queryPermission', { grant: this.grant, mode: descriptor?.mode ?? 'read' })) as PermissionState;
  }

  async requestPermission(descriptor?: PermissionDescriptor): Promise<PermissionState> {
    return (await this.channel().invoke('fs.requestPermission', { grant: this.grant, mode: descriptor?.mode ?? 'read' })) as PermissionState;
  }

  async isSameEntry(other: unknown): Promise<boolean> {
    return other instanceof HostHandle && other.grant === this.grant && other.kind === this.kind;
  }
}

class HostFileHandle extends HostHandle implements FileHandle {
  readonly kind = 'file' as const;

  async getFile(): Promise<File> {
    const channel = this.channel();
    const info = (await channel.invoke('fs.describe', { grant: this.grant })) as { name: string; size: number; lastModified: number };
    const bytes = (await channel.invoke('fs.read', { grant: this.grant })) as ArrayBuffer;
    return new File([bytes], info.name, { lastModified: info.lastModified, type: mediaTypeOf(info.name) });
  }

  async createWritable(): Promise<WritableFile> {
    return new HostWritable(this.channel(), this.grant);
  }
}

class HostDirectoryHandle extends HostHandle implements DirectoryHandle {
  readonly kind = 'directory' as const;

  private async child(name: string, kind: 'file' | 'directory', create: boolean): Promise<Handle> {
    const record = (await this.channel().invoke('fs.getChild', { grant: this.grant, name, kind, create })) as HostHandleRecord;
    return fromRecord(record);
  }

  async getFileHandle(name: string, options?: { create?: boolean }): Promise<FileHandle> {
    return (await this.child(name, 'file', options?.create === true)) as FileHandle;
  }

  async getDirectoryHandle(name: string, options?: { create?: boolean }): Promise<DirectoryHandle> {
    return (await this.child(name, 'directory', options?.create === true)) as DirectoryHandle;
  }

  async *values(): AsyncIterableIterator<Handle> {
    const entries = (await this.channel().invoke('fs.list', { grant: this.grant })) as { name: string; kind: 'file' | 'directory' }[];
    for (const entry of entries) {
      try {
        yield await this.child(entry.name, entry.kind, false);
      } catch {
        // entries the folder's grant does not cover (links leading out) are left out
      }
    }
  }
}

function fromRecord(record: HostHandleRecord): Handle {
  return record.kind === 'directory' ? new HostDirectoryHandle(record.grant, record.name) : new HostFileHandle(record.grant, record.name);
}

function isHostRecord(value: unknown): value is HostHandleRecord {
  if (typeof value !== 'object' || value === null) return false;
  const r = value as Record<string, unknown>;
  return typeof r.grant === 'string' && r.grant !== '' && typeof r.name === 'string' && (r.kind === 'file' || r.kind === 'directory');
}

/**
 * A stored handle made usable again: host records become host handles; the browser's own handles
 * (which survive storage as they are) are returned unchanged. Anything else gives null.
 */
export function reviveHandle(record: unknown): Handle | null {
  if (record instanceof HostHandle) return record as unknown as Handle;
  if (isHostRecord(record)) return fromRecord(record);
  if (typeof record === 'object' && record !== null) {
    const kind = (record as { kind?: unknown }).kind;
    if ((kind === 'file' || kind === 'directory') && typeof (record as { queryPermission?: unknown }).queryPermission === 'function') {
      return record as Handle;
    }
  }
  return null;
}

/** The form of a handle to keep in IndexedDB. */
export function toStorable(handle: Handle): unknown {
  return handle instanceof HostHandle ? handle.toStorable() : handle;
}

function cancelled(): Error {
  return namedError('AbortError', 'The user aborted a request.');
}

export function hasOpenFilePicker(): boolean {
  return isDesktopShell() || typeof browser().showOpenFilePicker === 'function';
}
export function hasSaveFilePicker(): boolean {
  return isDesktopShell() || typeof browser().showSaveFilePicker === 'function';
}
export function hasDirectoryPicker(): boolean {
  return isDesktopShell() || typeof browser().showDirectoryPicker === 'function';
}

function unsupported(what: string): Error {
  return namedError('NotSupportedError', `${what} is not available here.`);
}

/** Lets the user pick one or several files. Cancelling rejects with an "AbortError". */
export async function showOpenFilePicker(options: OpenFilePickerOptions = {}): Promise<FileHandle[]> {
  const channel = host();
  if (channel) {
    const records = (await channel.invoke('fs.showOpenFilePicker', { ...options })) as HostHandleRecord[];
    if (!Array.isArray(records) || records.length === 0) throw cancelled();
    return records.map((r) => fromRecord(r) as FileHandle);
  }
  const pick = browser().showOpenFilePicker;
  if (!pick) throw unsupported('The open picker');
  return pick.call(window, options);
}

/** Lets the user choose where to save a file. Cancelling rejects with an "AbortError". */
export async function showSaveFilePicker(options: SaveFilePickerOptions = {}): Promise<FileHandle> {
  const channel = host();
  if (channel) return fromRecord((await channel.invoke('fs.showSaveFilePicker', { ...options })) as HostHandleRecord) as FileHandle;
  const pick = browser().showSaveFilePicker;
  if (!pick) throw unsupported('The save picker');
  return pick.call(window, options);
}

/** Lets the user choose a folder. Cancelling rejects with an "AbortError". */
export async function showDirectoryPicker(options: DirectoryPickerOptions = {}): Promise<DirectoryHandle> {
  const channel = host();
  if (channel) {
    return fromRecord((await channel.invoke('fs.showDirectoryPicker', { ...options })) as HostHandleRecord) as DirectoryHandle;
  }
  const pick = browser().showDirectoryPicker;
  if (!pick) throw unsupported('The folder picker');
  return pick.call(window, options);
}

/** A file the program was asked to open at launch. */
export interface LaunchItem {
  file: File;
  /** Writes back to the launched file; null where the host could not grant one. */
  handle: FileHandle | null;
}

/**
 * The files waiting for this window: those named when the program was launched, then those a later
 * launch handed over. In the desktop program each comes with a handle, since the user chose the
 * file by opening it with the program, so saving writes it back like a file opened through the
 * picker. Each file is handed out once. Empty outside the host.
 */
export async function fetchLaunchFiles(): Promise<LaunchItem[]> {
  const channel = host();
  if (!channel) return [];
  let records: HostHandleRecord[];
  try {
    records = (await channel.invoke('fs.takeLaunchFiles')) as HostHandleRecord[];
  } catch (err) {
    // A window that may not use file access still gets the file, without a handle.
    if ((err as Error)?.name !== 'NotAllowedError') throw err;
    const file = await fetchLaunchFile();
    return file ? [{ file, handle: null }] : [];
  }
  const items: LaunchItem[] = [];
  for (const record of Array.isArray(records) ? records : []) {
    if (!isHostRecord(record) || record.kind !== 'file') continue;
    const handle = fromRecord(record) as FileHandle;
    try {
      items.push({ file: await handle.getFile(), handle });
    } catch {
      // removed or unreadable since the launch: skipped, as a failed take of the launch file is
    }
  }
  return items;
}

/**
 * In the desktop program, makes the host's pickers available under the standard names on
 * `window`, for code written against the File System Access API. Does nothing elsewhere.
 */
export function installFileAccess(): void {
  if (!isDesktopShell()) return;
  const w = window as unknown as Record<string, unknown>;
  if (typeof w.showOpenFilePicker !== 'function') w.showOpenFilePicker = showOpenFilePicker;
  if (typeof w.showSaveFilePicker !== 'function') w.showSaveFilePicker = showSaveFilePicker;
  if (typeof w.showDirectoryPicker !== 'function') w.showDirectoryPicker = showDirectoryPicker;
}
