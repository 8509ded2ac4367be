/**
 * Keyboard work on the selected comment: arrow keys nudge it by 1 point (Shift: 10) in the
 * direction seen on screen, each press (held down or not) being one undo step; mod+C, mod+X and
 * mod+V copy, cut and paste it.
 */
import { create } from 'zustand';
import { isMarkup, translateAnnotation, usableRecord, type AnnotationRecord } from '../../engine/annotations';
import { makeId } from '../../shell/ids';
import { commitAnnots, deleteAnnots, getSession, updateAnnot } from '../../shell/session/session';
import { isEditable } from '../../shell/workspace/shortcuts';
import { activeTab } from '../../shell/workspace/actions';
import { useAppStore } from '../../shell/state/store';
import { isMac } from '../../shell/workspace/ui/hooks';
import { authorName } from './create';
import { canComment } from './state';
import type { Matrix } from './overlay/viewMath';

interface Nudge {
  fileId: string;
  id: string;
  dx: number;
  dy: number;
}

/** A nudge not yet committed: the overlay draws the record moved by it. */
export const useNudge = create<{ nudge: Nudge | null }>(() => ({ nudge: null }));

/** The view matrices of mounted pages, so a nudge follows what the screen shows as up and right. */
const pageMatrices = new Map<string, () => Matrix>();

export function registerPageMatrix(tabId: string, page: number, matrix: () => Matrix): () => void {
  const key = `${tabId}:${page}`;
  pageMatrices.set(key, matrix);
  return () => {
    if (pageMatrices.get(key) === matrix) pageMatrices.delete(key);
  };
}

function commitNudge(): void {
  const n = useNudge.getState().nudge;
  if (!n) return;
  useNudge.setState({ nudge: null });
  if (n.dx !== 0 || n.dy !== 0) updateAnnot(n.fileId, n.id, (r) => translateAnnotation(r as unknown as AnnotationRecord, n.dx, n.dy) as never);
}

/** The PDF-space step for a visual direction on the record's page. */
function pdfStep(tabId: string, page: number, vx: number, vy: number, length: number): [number, number] {
  const m = pageMatrices.get(`${tabId}:${page}`)?.();
  if (!m) return [vx * length, -vy * length];
  // The inverse of the matrix's linear part, applied to the visual direction.
  const det = m[0] * m[3] - m[1] * m[2] || 1;
  const x = (m[3] * vx - m[2] * vy) / det;
  const y = (-m[1] * vx + m[0] * vy) / det;
  const norm = Math.hypot(x, y) || 1;
  return [(x / norm) * length, (y / norm) * length];
}

const ARROWS: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

/** The selected record of the active tab's document while the tab is in Comment mode. */
function selection(): { tabId: string; fileId: string; record: AnnotationRecord } | null {
  const tab = activeTab();
  if (!tab?.fileId || tab.mode !== 'comment') return null;
  const s = getSession(tab.fileId);
  const record = s?.selectedId ? usableRecord(s.annots.find((a) => a.id === s.selectedId)) : null;
  return record ? { tabId: tab.id, fileId: tab.fileId, record } : null;
}

/** Keys aimed at the page (or nothing in particular), not at a field, menu or list of choices. */
function aimedAtPage(target: EventTarget | null): boolean {
  if (isEditable(target)) return false;
  const el = target as HTMLElement | null;
  if (!el || el === document.body) return true;
  return !!el.closest?.('.pv-root') && !el.closest('[role=radiogroup], [role=menu], [role=listbox], .cm-popup');
}

let clipboard: AnnotationRecord | null = null;
let pasteCount = 0;

function hasTextSelection(): boolean {
  const s = window.getSelection();
  return !!s && !s.isCollapsed && s.toString() !== '';
}

function copy(cut: boolean): boolean {
  const sel = selection();
  if (!sel || hasTextSelection()) return false;
  clipboard = structuredClone(sel.record);
  pasteCount = 0;
  if (cut) deleteAnnots(sel.fileId, [sel.record.id]);
  return true;
}

function paste(): boolean {
  const tab = activeTab();
  if (!clipboard || !tab?.fileId || tab.mode !== 'comment') return false;
  const fileId = tab.fileId;
  const source = clipboard;
  const page = Math.max(1, Math.min(tab.pageCount ?? tab.page, tab.page));
  // Pasted onto the page shown; on its own page each copy lands a little lower and to the right.
  pasteCount++;
  const offset = source.page === page ? 10 * pasteCount : 0;
  const now = Date.now();
  const moved = translateAnnotation(source, offset, -offset);
  const record: AnnotationRecord = {
    ...moved,
    id: makeId('an'),
    page,
    author: authorName(useAppStore.getState().commentAuthor),
    created: now,
    modified: now,
    replies: [],
  };
  void canComment(fileId).then((ok) => {
    if (ok) commitAnnots(fileId, (list) => [...list, record as never], record.id);
  });
  return true;
}

let installed = false;

export function installCommentKeyboard(): void {
  if (installed || typeof window === 'undefined') return;
  installed = true;
  window.addEventListener(
    'keydown',
    (e) => {
      if (e.defaultPrevented || e.isComposing) return;
      const mod = isMac() ? e.metaKey : e.ctrlKey;
      const arrow = ARROWS[e.key];
      if (arrow && !mod && !e.altKey) {
        if (!aimedAtPage(e.target)) return;
        const sel = selection();
        if (!sel || isMarkup(sel.record)) return;
        e.preventDefault();
        e.stopPropagation();
        const [dx, dy] = pdfStep(sel.tabId, sel.record.page, arrow[0], arrow[1], e.shiftKey ? 10 : 1);
        const current = useNudge.getState().nudge;
        const base = current && current.id === sel.record.id && current.fileId === sel.fileId ? current : { fileId: sel.fileId, id: sel.record.id, dx: 0, dy: 0 };
        useNudge.setState({ nudge: { ...base, dx: base.dx + dx, dy: base.dy + dy } });
        return;
      }
      if (!mod || e.altKey || e.shiftKey || !aimedAtPage(e.target)) return;
      const key = e.code === 'KeyC' ? 'c' : e.code === 'KeyX' ? 'x' : e.code === 'KeyV' ? 'v' : '';
      const done = key === 'c' ? copy(false) : key === 'x' ? copy(true) : key === 'v' ? paste() : false;
      if (done) {
        e.preventDefault();
        e.stopPropagation();
      }
    },
    true,
  );
  // The nudges of one press (held or repeated) become one step when the key is let go.
  window.addEventListener('keyup', (e) => {
    if (ARROWS[e.key]) commitNudge();
  });
  window.addEventListener('blur', commitNudge);
  window.addEventListener('pointerdown', commitNudge, true);
}
