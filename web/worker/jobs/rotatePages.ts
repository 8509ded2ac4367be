/** Job `rotatePages` (bytes, indexes, delta): the listed pages turned by delta degrees. */
import { rotatePages as rotate } from '../../engine/core';
import type { JobContext } from '../../engine/jobs/protocol';

export function rotatePages(_context: JobContext, bytes: Uint8Array, indexes: number[], delta: number): Promise<Uint8Array> {
  return rotate(bytes, indexes, delta);
}
