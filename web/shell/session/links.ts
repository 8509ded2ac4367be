/**
 * The services the document session uses from the rest of the application: storage, the central
 * store, the document registry, the engine and the file-access layer. `wire.ts` connects the real
 * modules at start; unit tests connect in-memory stand-ins.
 */
import type { DraftRecord, SecuritySettings } from './types';

/** A File System Access file handle, or the desktop host's equivalent. */
export interface FileHandleLike {
  readonly kind: 'file' | 'directory';
  readonly name: string;
  getFile?(): Promise<File>;
}

export interface RecentEntryLike {
  id: string;
  name: string;
  size: number;
}

export interface SessionLinks {
  // storage
  readDraft(fileId: string): Promise<DraftRecord | null>;
  scheduleDraft(fileId: string): void;
  discardDraft(fileId: string): void;
  getFileBytes(fileId: string): Promise<Uint8Array | null>;
  putFileBytes(fileId: string, name: string, blob: Blob): Promise<void>;
  storeBytes(fileId: string, bytes: Uint8Array): Promise<void>;
  putHandle(fileId: string, handle: FileHandleLike): Promise<void>;
  getHandle(fileId: string): Promise<FileHandleLike | null>;
  /** Writes through a handle with the permission query and request; false when refused or failed. */
  writeThroughHandle(handle: FileHandleLike, bytes: Uint8Array): Promise<boolean>;
  fileIdOf(file: File): string;
  makeDocId(): string;

  // central store
  showToast(text: string): void;
  t(key: string, values?: Record<string, string | number>): string;
  addRecent(entry: RecentEntryLike): void;
  updateRecent(fileId: string, partial: Record<string, unknown>): void;
  getRecent(fileId: string): RecentEntryLike | null;
  openDocument(tab: { title: string; fileId: string; fileSize: number | null }): void;
  /** Activates the tab showing the file; false when none does. */
  activateFile(fileId: string): boolean;
  setTabsFileSize(fileId: string, size: number): void;
  /** Whether a tab shows the file. */
  isFileShown(fileId: string): boolean;
  /** The files tabs show. */
  shownFiles(): string[];
  /** A newly opened file's bytes are written (or failed to be): its tab can be stored now. */
  fileStored(fileId: string): void;

  // document registry
  replaceDocument(fileId: string, bytes: Uint8Array): Promise<void>;
  isDocumentOpen(fileId: string): boolean;
  /** Destroys the displayed documents of every file not in `keep`. */
  releaseViews(keep: ReadonlySet<string>): void;

  // engine
  createBlankPdf(title: string): Uint8Array | Promise<Uint8Array>;
  setEncryption(bytes: Uint8Array, security: SecuritySettings): Promise<Uint8Array>;

  // file access
  showOpenFilePicker?: (options: unknown) => Promise<FileHandleLike[]>;
  showSaveFilePicker?: (options: unknown) => Promise<FileHandleLike>;
  /** The hidden open-dialog input of the workspace. */
  fileInput(): HTMLInputElement | null;

  log(message: string, err?: unknown): void;
}

function notConnected(what: string): never {
  throw new Error(`${what} is not available`);
}

const fallback: SessionLinks = {
  readDraft: async () => null,
  scheduleDraft: () => undefined,
  discardDraft: () => undefined,
  getFileBytes: async () => null,
  putFileBytes: async () => undefined,
  storeBytes: async () => undefined,
  putHandle: async () => undefined,
  getHandle: async () => null,
  writeThroughHandle: async () => false,
  fileIdOf: (f) => `${f.name}:${f.size}:${f.lastModified}`,
  makeDocId: () => notConnected('makeId'),
  showToast: () => undefined,
  t: (key) => key,
  addRecent: () => undefined,
  updateRecent: () => undefined,
  getRecent: () => null,
  openDocument: () => undefined,
  activateFile: () => false,
  setTabsFileSize: () => undefined,
  isFileShown: () => false,
  shownFiles: () => [],
  fileStored: () => undefined,
  replaceDocument: async () => undefined,
  isDocumentOpen: () => false,
  releaseViews: () => undefined,
  createBlankPdf: () => notConnected('createBlankPdf'),
  setEncryption: async () => notConnected('setEncryption'),
  fileInput: () => null,
  log: (message, err) => console.warn(message, err),
};

export const links: SessionLinks = { ...fallback };

/** Connects (part of) the services; unspecified ones keep their current connection. */
export function connectSession(partial: Partial<SessionLinks>): void {
  Object.assign(links, partial);
}

/** Back to the unconnected state (tests). */
export function resetSessionLinks(): void {
  for (const key of Object.keys(links)) delete (links as unknown as Record<string, unknown>)[key];
  Object.assign(links, fallback);
}
