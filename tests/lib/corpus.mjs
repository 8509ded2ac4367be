import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

/** A file of the shared corpus beside the checkout (../shared from the project root, or further up for a worktree). */
export function corpusFile(name) {
  for (let dir = join(dirname(fileURLToPath(import.meta.url)), '../..'); ; dir = dirname(dir)) {
    const file = join(dir, 'shared/corpus/real-world', name);
    if (existsSync(file) || dirname(dir) === dir) return file;
  }
}
