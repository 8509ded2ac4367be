/**
 * Documents nobody looks at give back what they hold for drawing. Only the active tab's page view
 * is mounted, so a background tab's canvases are already gone; after `BACKGROUND_RELEASE_MS` in the
 * background (or with the window hidden) its document view also drops its kept pages, thumbnails,
 * text and the rendering library's fonts and parsed objects. Showing the tab again redraws the
 * visible pages from the document, which stays open.
 */
import { getDocument } from '../engine/view/registry';
import { useAppStore } from '../shell/state/store';

export const BACKGROUND_RELEASE_MS = 30_000;

let installed = false;

export function installBackgroundRelease(): void {
  if (installed) return;
  installed = true;
  const timers = new Map<string, ReturnType<typeof setTimeout>>();
  /** Released since last shown: nothing more to give back until the tab is shown again. */
  const released = new Set<string>();
  const update = () => {
    const s = useAppStore.getState();
    const hidden = typeof document !== 'undefined' && document.visibilityState === 'hidden';
    const shown = hidden ? null : (s.tabs.find((t) => t.id === s.activeId)?.fileId ?? null);
    const open = new Set<string>();
    for (const t of s.tabs) if (t.fileId) open.add(t.fileId);
    if (shown) released.delete(shown);
    for (const fileId of released) if (!open.has(fileId)) released.delete(fileId);
    for (const [fileId, timer] of timers) {
      if (fileId === shown || !open.has(fileId)) {
        clearTimeout(timer);
        timers.delete(fileId);
      }
    }
    for (const fileId of open) {
      if (fileId === shown || timers.has(fileId) || released.has(fileId)) continue;
      timers.set(
        fileId,
        setTimeout(() => {
          timers.delete(fileId);
          // A document not open (yet) has nothing to give; the next change of the tabs looks again.
          const doc = getDocument(fileId);
          if (!doc) return;
          released.add(fileId);
          doc.release();
        }, BACKGROUND_RELEASE_MS),
      );
    }
  };
  useAppStore.subscribe((s, prev) => {
    if (s.activeId !== prev.activeId || s.tabs !== prev.tabs) update();
  });
  if (typeof document !== 'undefined') document.addEventListener('visibilitychange', update);
  update();
}
