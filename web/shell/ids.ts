/**
 * Identifiers. `makeId` makes short unique ids for records created in this window; file ids tie a
 * tab, a recent-files entry, a document session, its stored bytes, draft and handle together.
 */

let counter = 0;

/** "{prefix}_{milliseconds in base 36}{counter in base 36}"; the counter starts at 1 after each page load. */
export function makeId(prefix: string): string {
  counter += 1;
  return `${prefix}_${Date.now().toString(36)}${counter.toString(36)}`;
}

/** File id of a file from the user's disk: name, size and last-modified milliseconds joined by ":". */
export function diskFileId(file: { name: string; size: number; lastModified: number }): string {
  return `${file.name}:${file.size}:${file.lastModified}`;
}

/** File id of a document the application made (blank document, extracted pages, conversions …). */
export function madeFileId(): string {
  return `gen:${makeId('doc')}`;
}

/** File id of a document opened from the cloud library. */
export function cloudFileId(cloudId: string): string {
  return `cloud:${cloudId}`;
}

export function isCloudFileId(fileId: string): boolean {
  return fileId.startsWith('cloud:');
}

/** The cloud file id inside a "cloud:" file id, or null for other ids. */
export function cloudIdOf(fileId: string): string | null {
  return isCloudFileId(fileId) ? fileId.slice('cloud:'.length) : null;
}
