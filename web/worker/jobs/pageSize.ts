/** Job `pageSize` (bytes, index): a page's width and height as displayed (rotation applied). */
import { pageSizeOf } from '../../engine/core';
import type { JobContext } from '../../engine/jobs/protocol';

export function pageSize(_context: JobContext, bytes: Uint8Array, index: number): Promise<{ width: number; height: number }> {
  return pageSizeOf(bytes, index);
}
