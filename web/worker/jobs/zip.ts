/**
 * Job `zip` (files, subfolder): a ZIP archive with one entry per file, inside `subfolder` when
 * given. Types that are compressed already (JPEG, PNG, GIF, ZIP, office documents) are stored as
 * they are; everything else is deflated at level 6.
 */
import { zipSync, type Zippable } from 'fflate';
import type { JobContext } from '../../engine/jobs/protocol';
import type { ZipEntry } from './zip.contract';

const STORED = /^(image\/(jpeg|png|gif)|application\/(zip|x-zip-compressed)|application\/vnd\.(openxmlformats-officedocument|oasis\.opendocument)\.)/i;

export function storesUncompressed(mime: string): boolean {
  return STORED.test(mime);
}

export function zip(_context: JobContext, files: ZipEntry[], subfolder?: string): Uint8Array {
  const entries: Zippable = {};
  for (const file of files) {
    const path = subfolder ? `${subfolder}/${file.name}` : file.name;
    entries[path] = [file.data, { level: storesUncompressed(file.mime) ? 0 : 6 }];
  }
  return zipSync(entries);
}
