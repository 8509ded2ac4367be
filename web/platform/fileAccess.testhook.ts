/** End-to-end hook: the file-access module, driven directly by the desktop tests. */
import * as fileAccess from './fileAccess';

export function install(target: Record<string, unknown>): void {
  target.fileAccess = fileAccess;
}
