/**
 * Where comment mode plugs in: converting a document's own annotations into records, and writing
 * records back into bytes. Until comment mode registers, documents have no pending records, so the
 * working bytes are the base bytes.
 */
import type { AnnotRecord } from './types';

export interface ImportedAnnots {
  /** The converted records, appended to the session's list. */
  records: readonly AnnotRecord[];
  /** The base bytes with the converted annotations (and their replies) removed. */
  base: Uint8Array;
}

export interface AnnotationIo {
  /** Reads the open document's annotations and converts the supported ones; null when none were converted. */
  importAnnots(fileId: string, base: Uint8Array): Promise<ImportedAnnots | null>;
  /** The bytes with the records written in as PDF annotations. */
  writeAnnots(base: Uint8Array, annots: readonly AnnotRecord[]): Promise<Uint8Array>;
}

let io: AnnotationIo | null = null;

export function registerAnnotationIo(next: AnnotationIo | null): void {
  io = next;
}

export function annotationIo(): AnnotationIo | null {
  return io;
}
