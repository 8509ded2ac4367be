/**
 * Opens a document's URL outside the application: through the desktop host's opener (which takes
 * only mailto:, tel:, http: and https:), or a new browser window without an opener.
 */
import { isDesktopShell, openExternalUrl as hostOpen } from '../platform/hostBridge';

const ALLOWED = new Set(['http:', 'https:', 'mailto:', 'tel:']);

export function openExternalUrl(url: string): void {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return;
  }
  if (!ALLOWED.has(parsed.protocol)) return;
  if (isDesktopShell()) hostOpen(parsed.href);
  else window.open(parsed.href, '_blank', 'noopener,noreferrer');
}
