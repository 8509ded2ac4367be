/** Job `cropPages` (bytes, indexes, margins in points): the listed pages' crop boxes moved in. */
import { cropPages as crop, type CropMargins } from '../../engine/core';
import type { JobContext } from '../../engine/jobs/protocol';

export function cropPages(_context: JobContext, bytes: Uint8Array, indexes: number[], margins: CropMargins): Promise<Uint8Array> {
  return crop(bytes, indexes, margins);
}
