/** Job `compress` (bytes, { level }): the smaller file and what was done to get it. */
import type { JobContext } from '../../engine/jobs/protocol';
import { compressPdf } from '../compress/compress';
import type { CompressResult } from '../compress/levels';
import { decodeImage, encodeImage } from '../images/codec';
import type { CompressOptions } from './compress.contract';

export function compress(context: JobContext, bytes: Uint8Array, options: CompressOptions = {}): Promise<CompressResult> {
  return compressPdf(bytes, options, {
    progress: context.progress,
    decodeJpeg: (data, size) => decodeImage(data, 'image/jpeg', size),
    encodeJpeg: (image, quality) => encodeImage(image, 'jpeg', quality),
  });
}
