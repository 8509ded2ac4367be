/** What the end-to-end hooks of several features share: bytes as base64 and the active tab's fields. */
import { useAppStore } from '../state/store';

/** Bytes as base64, in chunks so that large documents do not overflow the argument list. */
export function base64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

/** The active tab's fields tests look at, or null on the home screen. */
export function activeTabSummary() {
  const s = useAppStore.getState();
  const tab = s.tabs.find((t) => t.id === s.activeId);
  return tab ? { id: tab.id, fileId: tab.fileId, title: tab.title, mode: tab.mode, tool: tab.tool, page: tab.page, rotation: tab.rotation } : null;
}
