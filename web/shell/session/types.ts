/** Shapes shared by the document session and the code that edits documents through it. */

/** One comment-mode annotation record kept beside the document bytes (written into the PDF on demand). */
export interface AnnotRecord {
  id: string;
  /** 1-based page number. */
  page: number;
  kind: string;
  author?: string;
  contents?: string;
  created?: number;
  modified?: number;
  color?: string;
  opacity?: number;
  replies?: readonly unknown[];
  /** Fields that belong to the record's kind (quads, rect, paths, …). */
  [field: string]: unknown;
}

/** Protection applied when the document is written. */
export interface SecuritySettings {
  userPassword?: string;
  ownerPassword?: string;
  permissions: number;
}

/** One undo step: references to the bytes and records that were current, never copies. */
export interface Snapshot {
  readonly base: Uint8Array;
  readonly annots: readonly AnnotRecord[];
}

/** The working state of one open document. */
export interface Session {
  readonly fileId: string;
  readonly base: Uint8Array;
  readonly annots: readonly AnnotRecord[];
  readonly imported: boolean;
  readonly importing: boolean;
  readonly dirty: boolean;
  readonly past: readonly Snapshot[];
  readonly future: readonly Snapshot[];
  readonly selectedId: string | null;
  readonly hideComments: boolean;
  /** Modes' own state of the document (pending protection, redaction marks …), by slot key (slots.ts). */
  readonly slots: Readonly<Record<string, unknown>>;
}

/**
 * Where each old page went after a byte change: old page number → new page number (both 1-based).
 * A page without an entry (or mapped to null) no longer exists.
 */
export type PageMap =
  | ReadonlyMap<number, number | null | undefined>
  | Readonly<Record<number, number | null | undefined>>
  | ((page: number) => number | null | undefined);

/** A saved draft of an unsaved session. */
export interface DraftRecord {
  base: Uint8Array;
  annots: readonly AnnotRecord[];
  imported: boolean;
  /** The drafted state of the slots that keep theirs. */
  slots?: Record<string, unknown>;
}

/** Outcome of a save: written to the document's own file, kept in the library, or failed. */
export type SaveResult = 'disk' | 'library' | false;
