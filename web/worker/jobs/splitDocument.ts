/** Job `splitDocument` (bytes, parts): one new document per non-empty part, with progress per part. */
import { splitDocument as split } from '../../engine/core';
import type { JobContext } from '../../engine/jobs/protocol';

export function splitDocument(context: JobContext, bytes: Uint8Array, parts: number[][]): Promise<Uint8Array[]> {
  return split(bytes, parts, context.progress);
}
