/**
 * In-memory stand-ins for the document session's ports, for unit tests: every service answers as
 * an empty machine would (no drafts, no stored bytes, no handles, no tabs). `wireStandIns` takes
 * the members a test needs by name, whichever port they belong to, over those answers.
 */
import {
  sessionPorts,
  type DocumentsPort,
  type EnginePort,
  type PickersPort,
  type StoragePort,
  type WorkspacePort,
} from '../ports';

type AllPorts = StoragePort & WorkspacePort & DocumentsPort & EnginePort & PickersPort;

function refuse(what: string): never {
  throw new Error(`${what} is not part of this test`);
}

const emptyMachine = (): AllPorts => ({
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
  makeDocId: () => refuse('makeDocId'),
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
  createBlankPdf: () => refuse('createBlankPdf'),
  fileInput: () => null,
});

let current: AllPorts = emptyMachine();

function wireAll(): void {
  // Each port sees the current members, so a later `wireStandIns` call changes what it answers.
  const view = new Proxy({} as AllPorts, { get: (_t, key) => current[key as keyof AllPorts], has: (_t, key) => key in current });
  sessionPorts.storage.wire(view);
  sessionPorts.workspace.wire(view);
  sessionPorts.documents.wire(view);
  sessionPorts.engine.wire(view);
  sessionPorts.pickers.wire(view);
}

/** Wires every port to the empty machine with these members in place of its answers. */
export function wireStandIns(members: Partial<AllPorts> = {}): void {
  current = { ...current, ...members };
  wireAll();
}

/** Unwires every port and forgets the members given so far. */
export function unwireStandIns(): void {
  current = emptyMachine();
  for (const port of Object.values(sessionPorts)) port.unwire();
}
