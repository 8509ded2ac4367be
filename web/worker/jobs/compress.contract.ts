/** Contract of the job `compress` (bytes, { level }): the smaller file and what was done to get it. */
import { jobContract } from '../../engine/jobs/protocol';
import type { CompressLevel, CompressResult } from '../compress/levels';

export { COMPRESS_LEVELS, DEFAULT_LEVEL, type CompressLevel, type CompressResult } from '../compress/levels';

export interface CompressOptions {
  level?: CompressLevel;
}

export const compressJob = jobContract<[bytes: Uint8Array, options?: CompressOptions], CompressResult>('compress');
