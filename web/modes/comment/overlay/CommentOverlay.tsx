/**
 * The comment overlay of one drawn page, in every mode: draws the page's records in list order
 * and, in Comment mode, takes the tools' gestures (creating, selecting, moving, resizing,
 * erasing, typing into text boxes). Records change only on release; meanwhile the overlay draws
 * the moving copy. A moved record's copy is drawn once, in a layer of its own that follows the
 * pointer by a transform: with thousands of records on the page, a re-render or a repaint per
 * pointer move would cost far more than a frame.
 */
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import {
  annotationBounds,
  hitAnnotation,
  isMarkup,
  scaleAnnotation,
  translateAnnotation,
  type AnnotationRecord,
  type MeasureMode,
  type Rect,
  usableRecords,
} from '../../../engine/annotations';
import { getLanguage, useT } from '../../../shell/i18n';
import { commitAnnots, deleteAnnots, selectAnnot, updateAnnot, useSession } from '../../../shell/session/session';
import { useAppStore } from '../../../shell/state/store';
import type { PageOverlayProps } from '../../../viewer/overlays';
import { formatDateTime } from '../dates';
import { simplifyPath, MIN_STEP_PX } from '../ink';
import { mergeLines, type Box } from '../selectionLines';
import {
  authorName,
  clickTextBox,
  inkRecord,
  markupRecord,
  measureRecord,
  minimumVertices,
  noteRecord,
  shapeRecord,
  stampRecord,
  stickerRecord,
  textBoxRecord,
  MARKUP_TOOLS,
  type MarkupTool,
  type ShapeTool,
} from '../create';
import { canComment, focusCommentField, styleOf } from '../state';
import { registerPageMatrix, useNudge } from '../keyboard';
import { paragraphDirection, RecordShape, RecordsLayer, textBoxLines, UI_FONT } from './draw';
import { apply, invert, svgMatrix, toPdfRect, toViewBox, viewMatrix, type Matrix } from './viewMath';
import { NotePopup } from './NotePopup';

/** Tools whose gestures the overlay takes itself (the text layer stays underneath for the others). */
const CREATION_TOOLS: ReadonlySet<string> = new Set(['textBox', 'note', 'pencil', 'highlighterPen', 'eraser', 'shapes', 'stamp', 'sticker', 'measure']);
/** Kinds that get the eight resize handles. */
const RESIZABLE: ReadonlySet<string> = new Set(['ink', 'rect', 'ellipse', 'line', 'arrow', 'polygon', 'polyline', 'text', 'stamp', 'measure']);
/** Drags shorter than this (CSS pixels) make nothing. */
const MIN_DRAG_PX = 6;
const HANDLE_PX = 8;
type Handle = 'nw' | 'n' | 'ne' | 'e' | 'se' | 's' | 'sw' | 'w';
const HANDLES: readonly Handle[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];

type ViewBox = Box;

type Gesture =
  | { kind: 'ink'; points: number[]; last: [number, number]; highlighter: boolean }
  | { kind: 'box'; start: [number, number]; end: [number, number]; purpose: 'shape' | 'distance' | 'textBox' | 'markup' }
  /** `dx`, `dy`: the move in PDF units; `shift`: the same move in view pixels, for the drag layer. */
  | { kind: 'move'; record: AnnotationRecord; start: [number, number]; dx: number; dy: number; shift: [number, number] }
  | { kind: 'resize'; record: AnnotationRecord; handle: Handle; from: ViewBox; box: ViewBox }
  | { kind: 'erase'; ids: Set<string> };

interface Poly {
  kind: 'polygon' | 'polyline' | MeasureMode;
  /** PDF-space vertices. */
  vertices: number[];
  cursor: [number, number] | null;
}

/** Mounted overlays by tab and page, so a text selection across pages marks each page it covers. */
const mounted = new Map<string, { tabId: string; page: number; el: () => HTMLElement | null; inverse: () => Matrix; scale: () => number }>();

function selectionQuads(tabId: string): Array<{ page: number; lines: Rect[] }> {
  const selection = typeof window !== 'undefined' ? window.getSelection() : null;
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return [];
  const rects: DOMRect[] = [];
  for (let i = 0; i < selection.rangeCount; i++) rects.push(...Array.from(selection.getRangeAt(i).getClientRects()));
  const out: Array<{ page: number; lines: Rect[] }> = [];
  for (const entry of mounted.values()) {
    if (entry.tabId !== tabId) continue;
    const el = entry.el();
    if (!el) continue;
    const frame = el.getBoundingClientRect();
    const s = entry.scale();
    const boxes: Box[] = [];
    for (const r of rects) {
      const left = Math.max(r.left, frame.left);
      const right = Math.min(r.right, frame.right);
      const top = Math.max(r.top, frame.top);
      const bottom = Math.min(r.bottom, frame.bottom);
      if (right <= left || bottom <= top) continue;
      boxes.push({ left: (left - frame.left) / s, top: (top - frame.top) / s, right: (right - frame.left) / s, bottom: (bottom - frame.top) / s });
    }
    const lines = mergeLines(boxes).map((b) =>
      toPdfRect(entry.inverse(), { left: b.left * s, top: b.top * s, right: b.right * s, bottom: b.bottom * s }),
    );
    if (lines.length) out.push({ page: entry.page, lines });
  }
  return out;
}

const dist = (a: readonly number[], b: readonly number[]) => Math.hypot(a[0] - b[0], a[1] - b[1]);

/**
 * Selects the text of the page's text layer that a flat drag crossed along one line (from `a` to
 * `b`, overlay pixels), as a drag that started on a glyph would have. Character positions inside a
 * run are taken in proportion to its width (the text layer stretches each run to its glyphs).
 * False when the drag crossed no text.
 */
function selectTextAlong(overlay: HTMLElement, a: readonly number[], b: readonly number[]): boolean {
  const layer = overlay.closest('.pv-page')?.querySelector('.textLayer');
  if (!layer) return false;
  const frame = overlay.getBoundingClientRect();
  const y = frame.top + (a[1] + b[1]) / 2;
  const x1 = frame.left + Math.min(a[0], b[0]);
  const x2 = frame.left + Math.max(a[0], b[0]);
  const runs = [...layer.querySelectorAll('span')]
    .map((span) => ({ node: [...span.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.textContent), box: span.getBoundingClientRect() }))
    .filter((r): r is { node: Text; box: DOMRect } => !!r.node && r.box.top <= y && r.box.bottom >= y && r.box.right > x1 && r.box.left < x2)
    .sort((p, q) => p.box.left - q.box.left);
  if (runs.length === 0) return false;
  const offset = (run: { node: Text; box: DOMRect }, x: number) => {
    const length = run.node.data.length;
    return Math.max(0, Math.min(length, Math.round(((x - run.box.left) / Math.max(1, run.box.width)) * length)));
  };
  const first = runs[0];
  const last = runs[runs.length - 1];
  const range = document.createRange();
  range.setStart(first.node, offset(first, x1));
  range.setEnd(last.node, offset(last, x2));
  if (range.collapsed) return false;
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
  return true;
}

function handlePoints(b: ViewBox): Record<Handle, [number, number]> {
  const cx = (b.left + b.right) / 2;
  const cy = (b.top + b.bottom) / 2;
  return {
    nw: [b.left, b.top],
    n: [cx, b.top],
    ne: [b.right, b.top],
    e: [b.right, cy],
    se: [b.right, b.bottom],
    s: [cx, b.bottom],
    sw: [b.left, b.bottom],
    w: [b.left, cy],
  };
}

/** The box with the handle's edges moved to the point; an edge stops `gap` short of the opposite one. */
export function resizeBox(from: ViewBox, handle: Handle, x: number, y: number, gap: number): ViewBox {
  const b = { ...from };
  if (handle.includes('w')) b.left = Math.min(x, b.right - gap);
  if (handle.includes('e')) b.right = Math.max(x, b.left + gap);
  if (handle.includes('n')) b.top = Math.min(y, b.bottom - gap);
  if (handle.includes('s')) b.bottom = Math.max(y, b.top + gap);
  return b;
}

const HANDLE_CURSORS: Record<Handle, string> = { nw: 'nwse-resize', se: 'nwse-resize', ne: 'nesw-resize', sw: 'nesw-resize', n: 'ns-resize', s: 'ns-resize', e: 'ew-resize', w: 'ew-resize' };

export function CommentOverlay(props: PageOverlayProps) {
  const { tab, fileId, page, scale, pageViewport } = props;
  const t = useT();
  const session = useSession(fileId);
  const toolStyles = useAppStore((s) => s.toolStyles);
  const commentAuthor = useAppStore((s) => s.commentAuthor);
  const tool = tab.mode === 'comment' ? tab.tool : null;
  const annots = session?.annots;
  const records = useMemo(() => usableRecords(annots ?? []).filter((a) => a.page === page), [annots, page]);
  const [marks, others] = useMemo(() => {
    const multiplied = (r: AnnotationRecord) => r.kind === 'highlight' || (r.kind === 'ink' && r.highlighter);
    return [records.filter(multiplied), records.filter((r) => !multiplied(r))];
  }, [records]);
  const selectedId = session?.selectedId ?? null;
  const nudge = useNudge((s) => (s.nudge && s.nudge.fileId === fileId && records.some((r) => r.id === s.nudge!.id) ? s.nudge : null));
  const selected = selectedId ? (records.find((r) => r.id === selectedId) ?? null) : null;

  const m = useMemo(() => viewMatrix(pageViewport, scale), [pageViewport, scale]);
  const inv = useMemo(() => invert(m), [m]);
  const width = pageViewport.width * scale;
  const height = pageViewport.height * scale;
  const rotation = pageViewport.rotation;

  const root = useRef<HTMLDivElement>(null);
  const [draft, setDraft] = useState<Gesture | null>(null);
  const gesture = useRef<Gesture | null>(null);
  // The layer carrying a moved record's copy and its selection: pointer moves only shift it.
  const dragLayer = useRef<HTMLDivElement | null>(null);
  const placeDragLayer = useCallback(() => {
    const el = dragLayer.current;
    const g = gesture.current;
    if (el && g?.kind === 'move') el.style.transform = `translate(${g.shift[0]}px, ${g.shift[1]}px)`;
  }, []);
  const dragLayerRef = useCallback(
    (el: HTMLDivElement | null) => {
      dragLayer.current = el;
      placeDragLayer();
    },
    [placeDragLayer],
  );
  const [poly, setPoly] = useState<Poly | null>(null);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [popupId, setPopupId] = useState<string | null>(null);

  // What event handlers read without re-subscribing.
  const live = useRef({ records, selected, tool, m, inv, scale, toolStyles, commentAuthor, tabId: tab.id, fileId, page, rotation, width, height });
  live.current = { records, selected, tool, m, inv, scale, toolStyles, commentAuthor, tabId: tab.id, fileId, page, rotation, width, height };

  useEffect(() => {
    const key = `${tab.id}:${page}`;
    mounted.set(key, { tabId: tab.id, page, el: () => root.current, inverse: () => live.current.inv, scale: () => live.current.scale });
    const entry = mounted.get(key);
    const unregister = registerPageMatrix(tab.id, page, () => live.current.m);
    return () => {
      unregister();
      if (mounted.get(key) === entry) mounted.delete(key);
    };
  }, [tab.id, page]);

  // A change of tool abandons the gesture in progress.
  useEffect(() => {
    gesture.current = null;
    setDraft(null);
    setPoly(null);
  }, [tool]);

  const toView = useCallback((e: { clientX: number; clientY: number }): [number, number] => {
    const r = root.current!.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top];
  }, []);
  const toPdf = useCallback((v: readonly number[]): [number, number] => apply(live.current.inv, v[0], v[1]), []);

  const author = () => ({ name: authorName(live.current.commentAuthor), now: Date.now() });
  /** The page as shown: its rotation and its box in PDF space (stamps stand upright inside it). */
  const pagePlace = () => {
    const { inv: i, width: w, height: h, rotation: turn } = live.current;
    const [x1, y1] = apply(i, 0, 0);
    const [x2, y2] = apply(i, w, h);
    return { rotation: turn, box: [Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2)] as Rect };
  };
  const style = (name: string) => styleOf(live.current.toolStyles, name);

  /** Adds a record as one undo step, unless the document cannot take comments. */
  const add = useCallback(async (record: AnnotationRecord, select: boolean) => {
    if (!(await canComment(live.current.fileId))) return false;
    commitAnnots(live.current.fileId, (list) => [...list, record as never], select ? record.id : undefined);
    return true;
  }, []);

  // ---------------------------------------------------------------- gestures

  const finish = useCallback(
    async (g: Gesture) => {
      const { page: pg, fileId: file } = live.current;
      const lang = getLanguage();
      switch (g.kind) {
        case 'ink': {
          const pts = simplifyPath(g.points);
          if (pts.length < 2) return;
          const name = g.highlighter ? 'highlighterPen' : 'pencil';
          await add(inkRecord(pg, [pts], style(name), g.highlighter, author()), false);
          return;
        }
        case 'box': {
          const far = dist(g.start, g.end) > MIN_DRAG_PX;
          const a = toPdf(g.start);
          const b = toPdf(g.end);
          const tool = live.current.tool ?? '';
          if (g.purpose === 'textBox') {
            const s = style('textBox');
            const rect: Rect = far ? [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[0], b[0]), Math.max(a[1], b[1])] : clickTextBox(a[0], a[1], s.fontSize);
            const record = textBoxRecord(pg, rect, s, author());
            if (await add(record, true)) setEditingId(record.id);
            return;
          }
          if (!far) return;
          if (g.purpose === 'markup' && MARKUP_TOOLS.has(tool)) {
            // A flat drag along a line (begun just beside its first letter) marks the text it
            // crossed; a box too flat to see is never made.
            if (Math.abs(g.end[1] - g.start[1]) < MIN_DRAG_PX) {
              const found = root.current && selectTextAlong(root.current, g.start, g.end) ? selectionQuads(live.current.tabId) : [];
              if (found.length === 0 || !(await canComment(file))) return;
              const made = found.map(({ page: p, lines }) => markupRecord(tool as MarkupTool, p, lines, style(tool), author()));
              commitAnnots(file, (list) => [...list, ...(made as never[])]);
              window.setTimeout(() => window.getSelection()?.removeAllRanges(), 30);
              return;
            }
            const rect = toPdfRect(live.current.inv, boxOf(g.start, g.end));
            await add(markupRecord(tool as MarkupTool, pg, [rect], style(tool), author()), false);
            return;
          }
          if (g.purpose === 'distance') {
            await add(measureRecord(pg, 'distance', [a[0], a[1], b[0], b[1]], style('measure'), author(), lang, live.current.rotation), true);
            return;
          }
          const s = style('shapes');
          const shape = s.shape as ShapeTool;
          await add(shapeRecord(shape, pg, [a[0], a[1], b[0], b[1]], s, author()), true);
          return;
        }
        case 'move':
          if (g.dx !== 0 || g.dy !== 0) updateAnnot(file, g.record.id, (r) => translateAnnotation(r as never, g.dx, g.dy));
          return;
        case 'resize': {
          if (sameBox(g.from, g.box)) return;
          const from = annotationBounds(g.record);
          const to = toPdfRect(live.current.inv, g.box);
          // The box was drawn around the bounds; map the bounds' own corners.
          updateAnnot(file, g.record.id, (r) => scaleAnnotation(r as never, from, to));
          return;
        }
        case 'erase':
          if (g.ids.size) deleteAnnots(file, [...g.ids]);
          return;
      }
    },
    [add, toPdf],
  );

  const startWindowGesture = useCallback(
    (g: Gesture, pointerId: number) => {
      gesture.current = g;
      setDraft({ ...g });
      const move = (e: PointerEvent) => {
        if (e.pointerId !== pointerId) return;
        const cur = gesture.current;
        if (!cur) return;
        const v = toView(e);
        const { records: list, scale: s } = live.current;
        switch (cur.kind) {
          case 'ink':
            if (dist(v, cur.last) < MIN_STEP_PX) return;
            cur.last = v;
            cur.points.push(...toPdf(v));
            break;
          case 'box':
            cur.end = v;
            break;
          case 'move': {
            const [sx, sy] = toPdf(cur.start);
            const [x, y] = toPdf(v);
            cur.dx = x - sx;
            cur.dy = y - sy;
            cur.shift = [v[0] - cur.start[0], v[1] - cur.start[1]];
            // No render: the copy drawn at the press follows by a transform.
            placeDragLayer();
            return;
          }
          case 'resize': {
            const [hx, hy] = [v[0], v[1]];
            cur.box = resizeBox(cur.from, cur.handle, hx, hy, 4 * s);
            break;
          }
          case 'erase': {
            const [x, y] = toPdf(v);
            const tol = 6 / s;
            for (const r of list) if (!cur.ids.has(r.id) && hitAnnotation(r, x, y, tol)) cur.ids.add(r.id);
            break;
          }
        }
        setDraft({ ...cur } as Gesture);
      };
      const end = (e: PointerEvent) => {
        if (e.pointerId !== pointerId) return;
        window.removeEventListener('pointermove', move);
        window.removeEventListener('pointerup', end);
        window.removeEventListener('pointercancel', end);
        const cur = gesture.current;
        gesture.current = null;
        setDraft(null);
        if (cur && e.type === 'pointerup') void finish(cur);
      };
      window.addEventListener('pointermove', move);
      window.addEventListener('pointerup', end);
      window.addEventListener('pointercancel', end);
    },
    [finish, toPdf, toView, placeDragLayer],
  );

  const finishPoly = useCallback(
    async (p: Poly | null) => {
      setPoly(null);
      if (!p) return;
      const n = p.vertices.length / 2;
      if (n < minimumVertices(p.kind)) return;
      const { page: pg } = live.current;
      if (p.kind === 'polygon' || p.kind === 'polyline') await add(shapeRecord(p.kind, pg, p.vertices, style('shapes'), author()), true);
      else await add(measureRecord(pg, p.kind, p.vertices, style('measure'), author(), getLanguage(), live.current.rotation), true);
    },
    [add],
  );

  // Enter finishes and Escape cancels a shape being clicked out.
  useEffect(() => {
    if (!poly) return;
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Enter' && e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      if (e.key === 'Enter') void finishPoly(poly);
      else setPoly(null);
    };
    window.addEventListener('keydown', key, true);
    return () => window.removeEventListener('keydown', key, true);
  }, [poly, finishPoly]);

  /** Pointer down on the overlay while a creation tool is selected. */
  const onCreatePointerDown = (e: React.PointerEvent) => {
    if (e.button !== 0 || !tool) return;
    e.preventDefault();
    e.stopPropagation();
    const v = toView(e);
    const p = toPdf(v);
    const s = (name: string) => style(name);
    const lang = getLanguage();
    switch (tool) {
      case 'pencil':
      case 'highlighterPen':
        startWindowGesture({ kind: 'ink', points: [...p], last: v, highlighter: tool === 'highlighterPen' }, e.pointerId);
        return;
      case 'textBox':
        startWindowGesture({ kind: 'box', start: v, end: v, purpose: 'textBox' }, e.pointerId);
        return;
      case 'note': {
        const record = noteRecord(page, p[0], p[1], s('note'), author());
        focusCommentField(record.id);
        void add(record, true);
        return;
      }
      case 'stamp':
        void add(stampRecord(page, p[0], p[1], s('stamp'), author(), lang, pagePlace()), true);
        return;
      case 'sticker':
        void add(stickerRecord(page, p[0], p[1], s('sticker').emoji, author(), pagePlace()), true);
        return;
      case 'eraser': {
        const ids = new Set<string>();
        const tol = 6 / scale;
        for (const r of records) if (hitAnnotation(r, p[0], p[1], tol)) ids.add(r.id);
        startWindowGesture({ kind: 'erase', ids }, e.pointerId);
        return;
      }
      case 'shapes':
      case 'measure': {
        const kind = tool === 'shapes' ? s('shapes').shape : s('measure').measure;
        if (kind === 'polygon' || kind === 'polyline' || kind === 'perimeter' || kind === 'area') {
          // The second press of a double click adds nothing; the double click finishes.
          if (e.detail >= 2) return;
          if (poly && poly.kind === kind) {
            const first = apply(m, poly.vertices[0], poly.vertices[1]);
            if (poly.vertices.length >= 6 && dist(first, v) <= 10) {
              void finishPoly(poly);
              return;
            }
            setPoly({ ...poly, vertices: [...poly.vertices, ...p] });
          } else {
            setPoly({ kind: kind as Poly['kind'], vertices: [...p], cursor: null });
          }
          return;
        }
        startWindowGesture({ kind: 'box', start: v, end: v, purpose: tool === 'measure' ? 'distance' : 'shape' }, e.pointerId);
        return;
      }
    }
  };

  // Select tool and text-markup tools: the page's own presses, seen before the text layer.
  useEffect(() => {
    const el = root.current?.parentElement;
    if (!el || !tool || (tool !== 'select' && !MARKUP_TOOLS.has(tool))) return;
    const down = (e: PointerEvent) => {
      if (e.button !== 0) return;
      const target = e.target as HTMLElement | null;
      // The inspector's text box editor and the note popups handle their own presses.
      if (target?.closest('.cm-editor, .cm-popup')) return;
      const v = toView(e);
      const { records: list, selected: sel, m: mat, scale: s } = live.current;
      if (tool === 'select') {
        if (sel && RESIZABLE.has(sel.kind)) {
          const box = grow(toViewBox(mat, annotationBounds(sel)), 0);
          const points = handlePoints(box);
          const hit = HANDLES.find((h) => Math.abs(points[h][0] - v[0]) <= HANDLE_PX / 2 + 2 && Math.abs(points[h][1] - v[1]) <= HANDLE_PX / 2 + 2);
          if (hit) {
            swallow(e);
            focusPage(el);
            startWindowGesture({ kind: 'resize', record: sel, handle: hit, from: box, box }, e.pointerId);
            return;
          }
        }
        const [x, y] = toPdf(v);
        const tol = 6 / s;
        let hit: AnnotationRecord | null = null;
        for (let i = list.length - 1; i >= 0 && !hit; i--) if (hitAnnotation(list[i], x, y, tol)) hit = list[i];
        if (!hit) {
          if (live.current.selected) selectAnnot(live.current.fileId, null);
          return;
        }
        swallow(e);
        focusPage(el);
        selectAnnot(live.current.fileId, hit.id);
        if (!isMarkup(hit)) startWindowGesture({ kind: 'move', record: hit, start: v, dx: 0, dy: 0, shift: [0, 0] }, e.pointerId);
        return;
      }
      // A text-markup tool: a press on text selects text (marked on release); elsewhere it draws a box.
      const onText = target?.closest('.textLayer') && target.tagName === 'SPAN';
      if (onText) {
        const up = () => {
          window.removeEventListener('pointerup', up, true);
          window.setTimeout(() => void markSelection(), 0);
        };
        window.addEventListener('pointerup', up, true);
        return;
      }
      swallow(e);
      startWindowGesture({ kind: 'box', start: v, end: v, purpose: 'markup' }, e.pointerId);
    };
    const markSelection = async () => {
      const { tabId, tool: current, fileId: file } = live.current;
      if (!current || !MARKUP_TOOLS.has(current)) return;
      const found = selectionQuads(tabId);
      if (found.length === 0 || !(await canComment(file))) return;
      const a = author();
      const made = found.map(({ page: pg, lines }) => markupRecord(current as MarkupTool, pg, lines, style(current), a));
      commitAnnots(file, (list) => [...list, ...(made as never[])]);
      window.setTimeout(() => window.getSelection()?.removeAllRanges(), 30);
    };
    const dbl = (e: MouseEvent) => {
      if (tool !== 'select') return;
      const [x, y] = toPdf(toView(e));
      const sel = live.current.selected;
      if (sel?.kind === 'text' && hitAnnotation(sel, x, y, 0)) {
        e.preventDefault();
        setEditingId(sel.id);
      }
    };
    el.addEventListener('pointerdown', down, true);
    el.addEventListener('dblclick', dbl, true);
    return () => {
      el.removeEventListener('pointerdown', down, true);
      el.removeEventListener('dblclick', dbl, true);
    };
  }, [tool, startWindowGesture, toPdf, toView]);

  // Cursor over records and handles with the select tool.
  const [hoverCursor, setHoverCursor] = useState<string | undefined>(undefined);
  useEffect(() => {
    const el = root.current?.parentElement;
    if (!el || tool !== 'select') return;
    const hover = (e: PointerEvent) => {
      if (e.buttons !== 0 || gesture.current) return;
      const v = toView(e);
      const { records: list, selected: sel, m: mat, scale: s } = live.current;
      let cursor: string | undefined;
      if (sel && RESIZABLE.has(sel.kind)) {
        const points = handlePoints(toViewBox(mat, annotationBounds(sel)));
        const h = HANDLES.find((k) => Math.abs(points[k][0] - v[0]) <= HANDLE_PX / 2 + 2 && Math.abs(points[k][1] - v[1]) <= HANDLE_PX / 2 + 2);
        if (h) cursor = HANDLE_CURSORS[h];
      }
      if (!cursor) {
        const [x, y] = toPdf(v);
        for (let i = list.length - 1; i >= 0; i--)
          if (hitAnnotation(list[i], x, y, 6 / s)) {
            cursor = isMarkup(list[i]) ? 'pointer' : 'move';
            break;
          }
      }
      setHoverCursor(cursor);
    };
    const leave = () => setHoverCursor(undefined);
    el.addEventListener('pointermove', hover);
    el.addEventListener('pointerleave', leave);
    return () => {
      el.removeEventListener('pointermove', hover);
      el.removeEventListener('pointerleave', leave);
      setHoverCursor(undefined);
    };
  }, [tool, toPdf, toView]);
  useLayoutEffect(() => {
    const el = root.current?.parentElement;
    if (!el) return;
    el.style.cursor = hoverCursor ?? '';
    return () => {
      el.style.cursor = '';
    };
  }, [hoverCursor]);

  // A text box made a moment ago opens for typing; a deleted one closes.
  useEffect(() => {
    if (editingId && !records.some((r) => r.id === editingId)) setEditingId(null);
  }, [editingId, records]);

  if (!session || session.hideComments) return null;

  const creating = tool !== null && CREATION_TOOLS.has(tool);
  const hidden = new Set<string>();
  if (draft?.kind === 'move' || draft?.kind === 'resize') hidden.add(draft.record.id);
  if (nudge) hidden.add(nudge.id);
  if (editingId) hidden.add(editingId);
  const faded = draft?.kind === 'erase' ? draft.ids : null;
  const scopeId = `cm-${tab.id}-${page}`;
  const rules = [
    ...[...hidden].map((id) => `#${CSS.escape(scopeId)} :is(.cm-marks, .cm-records) [data-annot-id="${CSS.escape(id)}"]{display:none}`),
    ...[...(faded ?? [])].map((id) => `#${CSS.escape(scopeId)} :is(.cm-marks, .cm-records) [data-annot-id="${CSS.escape(id)}"]{opacity:.25}`),
  ].join('\n');

  // A moved record is drawn where it was pressed, in the drag layer, which the pointer shifts.
  const dragged = draft?.kind === 'move' ? draft.record : null;
  let moving: AnnotationRecord | null = null;
  if (dragged) moving = dragged;
  else if (draft?.kind === 'resize') moving = scaleAnnotation(draft.record, annotationBounds(draft.record), toPdfRect(inv, draft.box));
  else if (nudge) {
    const r = records.find((x) => x.id === nudge.id);
    if (r) moving = translateAnnotation(r, nudge.dx, nudge.dy);
  }

  const selectedBox = selected && !editingId && tab.mode === 'comment' ? grow(toViewBox(m, annotationBounds(moving?.id === selected.id ? moving : selected)), 3) : null;
  const showHandles = selectedBox && selected && RESIZABLE.has(selected.kind) && tool === 'select';
  const editing = editingId ? (records.find((r) => r.id === editingId) as Extract<AnnotationRecord, { kind: 'text' }> | undefined) : undefined;
  // Outside comment mode a note, and any mark with a comment or replies (a highlight's own
  // comment), opens its popup when clicked. A text box shows its text already.
  const notes = tab.mode !== 'comment' ? records.filter((r) => r.kind === 'note' || (r.kind !== 'text' && (r.contents.trim() !== '' || r.replies.length > 0))) : [];
  const popup = popupId ? notes.find((r) => r.id === popupId) : undefined;
  const hitRect = (r: AnnotationRecord): Rect => (r.kind === 'note' ? (r.rect as Rect) : annotationBounds(r));

  const selectionDragged = !!selectedBox && dragged?.id === selected?.id;
  const selection = selectedBox && (
    <g className="cm-selection" data-testid="comment-selection">
            <rect
              x={selectedBox.left}
              y={selectedBox.top}
              width={selectedBox.right - selectedBox.left}
              height={selectedBox.bottom - selectedBox.top}
              fill="none"
              strokeDasharray="4 3"
            />
            {showHandles &&
              HANDLES.map((h) => {
                const [hx, hy] = handlePoints(grow(selectedBox, -3))[h];
                return <rect key={h} className="cm-handle" data-handle={h} x={hx - HANDLE_PX / 2} y={hy - HANDLE_PX / 2} width={HANDLE_PX} height={HANDLE_PX} />;
              })}
          </g>
  );

  const svgStyle: CSSProperties = {
    pointerEvents: creating ? 'all' : 'none',
    cursor: creating ? (tool === 'eraser' ? 'cell' : 'crosshair') : undefined,
  };

  return (
    <div ref={root} className="cm-overlay" id={scopeId} data-testid="comment-overlay" data-page={page}>
      {rules && <style>{rules}</style>}
      {/* Highlights multiply onto the page; the other records sit in a layer of their own, painted once. */}
      <svg className="cm-svg cm-marks" width={width} height={height}>
        <g transform={svgMatrix(m)}>
          <RecordsLayer records={marks} />
        </g>
      </svg>
      <svg className="cm-svg cm-records" width={width} height={height}>
        <g transform={svgMatrix(m)}>
          <RecordsLayer records={others} />
        </g>
      </svg>
      <svg
        className="cm-svg cm-live"
        width={width}
        height={height}
        style={svgStyle}
        onPointerDown={creating ? onCreatePointerDown : undefined}
        onPointerMove={
          poly
            ? (e) => {
                const v = toView(e);
                setPoly((p) => (p ? { ...p, cursor: toPdf(v) } : p));
              }
            : undefined
        }
        onDoubleClick={poly ? () => void finishPoly(poly) : undefined}
      >
        <g transform={svgMatrix(m)}>
          {moving && !dragged && <RecordShape record={moving} />}
          {draft && <DraftShape g={draft} toPdf={toPdf} inv={inv} tool={tool} styles={toolStyles} scale={scale} />}
          {poly && <PolyDraft poly={poly} scale={scale} color={styleOf(toolStyles, tool === 'measure' ? 'measure' : 'shapes').color} />}
        </g>
        {selectedBox && !selectionDragged && selection}
      </svg>
      {dragged && (
        <div ref={dragLayerRef} className="cm-drag">
          <svg className="cm-svg" width={1} height={1}>
            <g transform={svgMatrix(m)}>
              <RecordShape record={dragged} />
            </g>
            {selectionDragged && selection}
          </svg>
        </div>
      )}
      {notes.map((n) => {
        const box = toViewBox(m, hitRect(n));
        return (
          <button
            key={n.id}
            type="button"
            className="cm-note-hit"
            aria-label={`${t('comment.openNote')}${n.contents ? `: ${n.contents}` : ''}`}
            title={n.contents || undefined}
            aria-expanded={popupId === n.id}
            style={{ left: box.left, top: box.top, width: box.right - box.left, height: box.bottom - box.top }}
            onClick={() => setPopupId(popupId === n.id ? null : n.id)}
          />
        );
      })}
      {popup && (
        <NotePopup
          anchor={toViewBox(m, hitRect(popup))}
          author={popup.author}
          date={formatDateTime(popup.modified, getLanguage())}
          contents={popup.contents}
          color={popup.color}
          replies={popup.replies.map((r) => ({ id: r.id, author: r.author, contents: r.contents, date: formatDateTime(r.created, getLanguage()) }))}
          onClose={() => setPopupId(null)}
        />
      )}
      {editing && <TextBoxEditor key={editing.id} record={editing} m={m} scale={scale} rotation={rotation} fileId={fileId} onDone={() => setEditingId(null)} />}
    </div>
  );
}

function swallow(e: Event): void {
  e.preventDefault();
  e.stopPropagation();
  // The click that follows must not reach a link under the record.
  const stop = (c: Event) => {
    c.preventDefault();
    c.stopPropagation();
  };
  window.addEventListener('click', stop, { capture: true, once: true });
  window.setTimeout(() => window.removeEventListener('click', stop, true), 800);
}

/** Keys (arrows, Delete, copy and paste) go to the page once a comment is taken, whatever had the focus. */
function focusPage(pageElement: HTMLElement): void {
  pageElement.closest<HTMLElement>('.pv-scroll')?.focus({ preventScroll: true });
}

function grow(b: ViewBox, by: number): ViewBox {
  return { left: b.left - by, top: b.top - by, right: b.right + by, bottom: b.bottom + by };
}

function boxOf(a: readonly number[], b: readonly number[]): ViewBox {
  return { left: Math.min(a[0], b[0]), top: Math.min(a[1], b[1]), right: Math.max(a[0], b[0]), bottom: Math.max(a[1], b[1]) };
}

function sameBox(a: ViewBox, b: ViewBox): boolean {
  return a.left === b.left && a.top === b.top && a.right === b.right && a.bottom === b.bottom;
}

/** What a gesture in progress shows: the stroke so far, the dragged box or shape. */
function DraftShape({
  g,
  toPdf,
  inv,
  tool,
  styles,
  scale,
}: {
  g: Gesture;
  toPdf: (v: readonly number[]) => [number, number];
  inv: Matrix;
  tool: string | null;
  styles: Record<string, unknown>;
  scale: number;
}) {
  const style = (name: string) => styleOf(styles as never, name);
  if (g.kind === 'ink') {
    const s = style(g.highlighter ? 'highlighterPen' : 'pencil');
    const pts: string[] = [];
    for (let i = 0; i + 1 < g.points.length; i += 2) pts.push(`${g.points[i]},${g.points[i + 1]}`);
    return (
      <polyline
        points={pts.join(' ')}
        fill="none"
        stroke={s.color}
        strokeWidth={s.thickness}
        strokeLinecap="round"
        strokeLinejoin="round"
        opacity={s.opacity}
        className={g.highlighter ? 'cm-multiply' : undefined}
      />
    );
  }
  if (g.kind === 'box') {
    const [ax, ay] = toPdf(g.start);
    const [bx, by] = toPdf(g.end);
    const shape = g.purpose === 'shape' ? style('shapes').shape : g.purpose === 'distance' ? 'line' : 'rect';
    const s = g.purpose === 'shape' ? style('shapes') : g.purpose === 'distance' ? style('measure') : style(tool ?? 'textBox');
    const stroke = { stroke: s.color, strokeWidth: g.purpose === 'shape' || g.purpose === 'distance' ? s.thickness : 1 / scale, fill: 'none', strokeDasharray: g.purpose === 'shape' && s.dashed ? `${3 * s.thickness} ${2 * s.thickness}` : undefined };
    const r = toPdfRect(inv, boxOf(g.start, g.end));
    if (shape === 'line' || shape === 'arrow') return <line x1={ax} y1={ay} x2={bx} y2={by} {...stroke} />;
    if (shape === 'ellipse') return <ellipse cx={(r[0] + r[2]) / 2} cy={(r[1] + r[3]) / 2} rx={(r[2] - r[0]) / 2} ry={(r[3] - r[1]) / 2} {...stroke} />;
    if (g.purpose === 'markup') return <rect x={r[0]} y={r[1]} width={r[2] - r[0]} height={r[3] - r[1]} fill={s.color} opacity={0.4} />;
    return <rect x={r[0]} y={r[1]} width={r[2] - r[0]} height={r[3] - r[1]} {...stroke} strokeDasharray={g.purpose === 'textBox' ? `${4 / scale} ${3 / scale}` : stroke.strokeDasharray} />;
  }
  return null;
}

function PolyDraft({ poly, scale, color }: { poly: Poly; scale: number; color: string }) {
  const v = poly.vertices;
  const pts: string[] = [];
  for (let i = 0; i + 1 < v.length; i += 2) pts.push(`${v[i]},${v[i + 1]}`);
  const last = [v[v.length - 2], v[v.length - 1]];
  return (
    <g stroke={color} fill="none" strokeWidth={1.5 / scale}>
      <polyline points={pts.join(' ')} />
      {poly.cursor && <line x1={last[0]} y1={last[1]} x2={poly.cursor[0]} y2={poly.cursor[1]} strokeDasharray={`${4 / scale} ${3 / scale}`} />}
      {Array.from({ length: v.length / 2 }, (_, i) => (
        <circle key={i} cx={v[2 * i]} cy={v[2 * i + 1]} r={2.5 / scale} fill="#FFFFFF" />
      ))}
    </g>
  );
}

/**
 * Typing into a text box: a text area over the box, turned with the page. Leaving it stores the
 * text (the box keeps its top edge and grows or shrinks to the text); blank text deletes the box.
 */
function TextBoxEditor({
  record,
  m,
  scale,
  rotation,
  fileId,
  onDone,
}: {
  record: Extract<AnnotationRecord, { kind: 'text' }>;
  m: Matrix;
  scale: number;
  rotation: number;
  fileId: string;
  onDone: () => void;
}) {
  const t = useT();
  const ref = useRef<HTMLTextAreaElement>(null);
  const [text, setText] = useState(record.contents ?? '');
  const done = useRef(false);
  const box = toViewBox(m, record.rect);
  const w = (record.rect[2] - record.rect[0]) * scale;
  const h = (record.rect[3] - record.rect[1]) * scale;
  const cx = (box.left + box.right) / 2;
  const cy = (box.top + box.bottom) / 2;
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.focus({ preventScroll: true });
    el.setSelectionRange(el.value.length, el.value.length);
  }, []);
  const leave = () => {
    if (done.current) return;
    done.current = true;
    const value = ref.current?.value ?? text;
    if (value.trim() === '') {
      deleteAnnots(fileId, [record.id]);
    } else if (value !== record.contents) {
      const size = record.fontSize;
      const lines = textBoxLines(value, record.rect[2] - record.rect[0] - 8, size).length;
      const height = Math.max(size * 1.6, lines * 1.2 * size + 8 + 2);
      updateAnnot(fileId, record.id, (r) => {
        const rr = r as unknown as Extract<AnnotationRecord, { kind: 'text' }>;
        return { ...rr, contents: value, rect: [rr.rect[0], rr.rect[3] - height, rr.rect[2], rr.rect[3]] } as never;
      });
    }
    onDone();
  };
  const dir = paragraphDirection(text) === 'rtl' ? 'rtl' : 'auto';
  return (
    <textarea
      ref={ref}
      className="cm-editor"
      dir={dir}
      value={text}
      aria-label={t('t.textBox')}
      onChange={(e) => setText(e.target.value)}
      onBlur={leave}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Escape') {
          e.preventDefault();
          ref.current?.blur();
        }
      }}
      style={{
        left: cx - w / 2,
        top: cy - h / 2,
        width: w,
        minHeight: h,
        transform: rotation ? `rotate(${rotation}deg)` : undefined,
        fontSize: record.fontSize * scale,
        lineHeight: 1.2,
        padding: 4 * scale,
        color: record.color,
        background: record.fill ?? 'rgb(255 255 255 / 0.85)',
        fontFamily: UI_FONT,
      }}
    />
  );
}
