/**
 * Keys that act on the selection, wherever the focus is in edit mode (a target on the page or a
 * button of the inspector): arrow keys nudge a line or picture by 1 point (Shift: 10) in the
 * direction they point on the screen, and the presses are written together as one change once
 * the keys rest; Delete or Backspace removes the selection; Escape lets go of it.
 */
import { getSession } from '../../shell/session/session';
import { useAppStore } from '../../shell/state/store';
import { isEditable } from '../../shell/workspace/shortcuts';
import { deleteSelection, moveSelection, type EditTarget } from './actions';
import { screenToPage } from './geometry';
import { editStateOf, liveSelection, selectionKey, setEditState, type EditSelection } from './state';

type KeyPress = Pick<KeyboardEvent, 'key' | 'shiftKey' | 'ctrlKey' | 'metaKey' | 'altKey' | 'preventDefault' | 'stopPropagation'>;

/** Arrow-key nudges are written together once the keys rest this long. */
export const NUDGE_SETTLE_MS = 600;

/** How each tab's pages are turned on the screen (page rotation plus view rotation), by page. */
const turns = new Map<string, Map<number, number>>();
export function noteViewTurn(tabId: string, page: number, rotation: number): void {
  let pages = turns.get(tabId);
  if (!pages) turns.set(tabId, (pages = new Map()));
  pages.set(page, rotation);
}

const timers = new Map<string, ReturnType<typeof setTimeout>>();

/** Writes the tab's pending nudges as one move. */
export function flushNudge(target: EditTarget): void {
  clearTimeout(timers.get(target.tabId));
  timers.delete(target.tabId);
  const pending = editStateOf(target.tabId).nudge;
  if (!pending) return;
  setEditState(target.tabId, { nudge: null });
  if (pending.dx !== 0 || pending.dy !== 0) void moveSelection(target, pending.sel, pending.dx, pending.dy);
}

function nudge(target: EditTarget, s: EditSelection, sx: number, sy: number): void {
  const [dx, dy] = screenToPage(turns.get(target.tabId)?.get(s.page) ?? 0, sx, sy);
  const current = editStateOf(target.tabId).nudge;
  const same = current && selectionKey(current.sel) === selectionKey(s);
  setEditState(target.tabId, { nudge: { sel: s, dx: (same ? current.dx : 0) + dx, dy: (same ? current.dy : 0) + dy } });
  clearTimeout(timers.get(target.tabId));
  timers.set(target.tabId, setTimeout(() => flushNudge(target), NUDGE_SETTLE_MS));
}

const ARROWS: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

/** Handles a key for the selection; true when it did something with it. */
export function selectionKeyDown(e: KeyPress, target: EditTarget, s: EditSelection): boolean {
  if (editStateOf(target.tabId).busy || e.ctrlKey || e.metaKey || e.altKey) return false;
  if (e.key === 'Escape') {
    flushNudge(target);
    setEditState(target.tabId, { selection: null });
    return true;
  }
  if (e.key === 'Delete' || e.key === 'Backspace') {
    e.preventDefault();
    flushNudge(target);
    void deleteSelection(target, s);
    return true;
  }
  const dir = ARROWS[e.key];
  if (!dir || s.kind === 'link') return false;
  e.preventDefault();
  e.stopPropagation();
  const step = e.shiftKey ? 10 : 1;
  nudge(target, s, dir[0] * step, dir[1] * step);
  return true;
}

/**
 * Listens for those keys in the window before the page view does (its arrow keys turn pages):
 * whenever the active tab is in edit mode with a selection and the key is not typed into a field
 * or a dialog. The selection's own target on the page may have lost the focus to a change that
 * rebuilt it, or the focus may be on an inspector button: the keys work the same.
 */
export function installSelectionKeys(): void {
  window.addEventListener(
    'keydown',
    (e) => {
      const app = useAppStore.getState();
      const tab = app.tabs.find((t) => t.id === app.activeId);
      if (!tab?.fileId || tab.mode !== 'edit' || e.defaultPrevented || isEditable(e.target)) return;
      if ((e.target as Element | null)?.closest?.('[role=dialog], [role=radiogroup], [role=menu]')) return;
      const s = liveSelection(editStateOf(tab.id), getSession(tab.fileId)?.base);
      if (s) selectionKeyDown(e, { tabId: tab.id, fileId: tab.fileId, title: tab.title }, s);
    },
    true,
  );
}
