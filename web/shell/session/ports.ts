/**
 * The services the document session uses from the rest of the application, as five named ports:
 * storage, the workspace (central store and tabs), the displayed documents, the engine and the file
 * pickers. `wire.ts` wires the real modules at start; unit tests wire stand-ins
 * (testing/standIns.ts).
 *
 * A port used before it is wired throws at once. Nothing here has a default that quietly does
 * nothing: a missing wire must fail where it is used (a save that "succeeded" without writing
 * anything is the fault this prevents).
 */
import type { DraftRecord } from './types';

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

/** Drafts, stored bytes, file handles and file ids. */
export interface StoragePort {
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
}

/** The central store: toasts, texts, recent files and the tabs showing files. */
export interface WorkspacePort {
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
}

/** The document registry: what is displayed of each file. */
export interface DocumentsPort {
  replaceDocument(fileId: string, bytes: Uint8Array): Promise<void>;
  isDocumentOpen(fileId: string): boolean;
  /** Destroys the displayed documents of every file not in `keep`. */
  releaseViews(keep: ReadonlySet<string>): void;
}

export interface EnginePort {
  createBlankPdf(title: string): Uint8Array | Promise<Uint8Array>;
}

/** The open and save pickers where the platform has them, and the workspace's hidden file input. */
export interface PickersPort {
  showOpenFilePicker?: (options: unknown) => Promise<FileHandleLike[]>;
  showSaveFilePicker?: (options: unknown) => Promise<FileHandleLike>;
  fileInput(): HTMLInputElement | null;
}

export class PortNotWiredError extends Error {
  constructor(port: string) {
    super(`The document session's ${port} port is used before it is wired.`);
    this.name = 'PortNotWiredError';
  }
}

/** Lets a port that is not wired through a catch that stands for a storage or platform failure. */
export function rethrowUnwired(err: unknown): void {
  if (err instanceof PortNotWiredError) throw err;
}

export interface Port<T> {
  /** The wired service; throws `PortNotWiredError` before `wire`. */
  (): T;
  wire(impl: T): void;
  unwire(): void;
}

function definePort<T>(name: string): Port<T> {
  let impl: T | null = null;
  const port = (() => {
    if (impl === null) throw new PortNotWiredError(name);
    return impl;
  }) as Port<T>;
  port.wire = (next) => {
    impl = next;
  };
  port.unwire = () => {
    impl = null;
  };
  return port;
}

export const storage = definePort<StoragePort>('storage');
export const workspace = definePort<WorkspacePort>('workspace');
export const documents = definePort<DocumentsPort>('documents');
export const engine = definePort<EnginePort>('engine');
export const pickers = definePort<PickersPort>('pickers');

export const sessionPorts = { storage, workspace, documents, engine, pickers };

/** A failure the user is told about elsewhere (or that is harmless), kept for the console. */
export function logFailure(message: string, err?: unknown): void {
  console.warn(message, err);
}
