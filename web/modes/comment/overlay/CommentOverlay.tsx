/**
 * The comment overlay of one drawn page, in every mode: draws the page's records in list order
 * and, in Comment mode, takes the tools' gestures (creating, selecting, moving, resizing,
 * erasing, typing into text boxes). Records change only on release; meanwhile the overlay draws
 * the moving copy. A moved record's copy is drawn once, in a layer of its own that follows the
 * pointer by a transform: with thousands of records on the page, a re-render or a repaint per
 * pointer move would cost far more than a frame.
 */
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { annotationBounds, scaleAnnotation, translateAnnotation, type AnnotationRecord, usableRecords } from '../../../engine/annotations';
import { useSession } from '../../../shell/session/session';
import { useAppStore } from '../../../shell/state/store';
import type { PageOverlayProps } from '../../../viewer/overlays';
import { styleOf } from '../state';
import { registerPageMatrix, useNudge } from '../keyboard';
import { RecordShape, RecordsLayer } from './draw';
import { createPress } from './createPress';
import { DraftShape, PolyDraft } from './DraftShape';
import { CREATION_TOOLS, grow, RESIZABLE, type Live } from './gesture';
import { NoteHits, popupRecords } from './NoteHits';
import { SelectionFrame } from './SelectionFrame';
import { TextBoxEditor } from './TextBoxEditor';
import { mountOverlay } from './textSelection';
import { useGestures } from './useGestures';
import { useHoverCursor } from './useHoverCursor';
import { usePagePresses } from './usePagePresses';
import { usePolyline } from './usePolyline';
import { apply, invert, svgMatrix, toPdfRect, toViewBox, viewMatrix } from './viewMath';

export function CommentOverlay(props: PageOverlayProps) {
  const { tab, fileId, page, scale, pageViewport } = props;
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
  const [editingId, setEditingId] = useState<string | null>(null);
  const [popupId, setPopupId] = useState<string | null>(null);

  // What event handlers read without re-subscribing.
  const live = useRef<Live>({ records, selected, tool, m, inv, scale, toolStyles, commentAuthor, tabId: tab.id, fileId, page, rotation, width, height });
  live.current = { records, selected, tool, m, inv, scale, toolStyles, commentAuthor, tabId: tab.id, fileId, page, rotation, width, height };

  useEffect(() => {
    const unmount = mountOverlay(`${tab.id}:${page}`, { tabId: tab.id, page, el: () => root.current, inverse: () => live.current.inv, scale: () => live.current.scale });
    const unregister = registerPageMatrix(tab.id, page, () => live.current.m);
    return () => {
      unregister();
      unmount();
    };
  }, [tab.id, page]);

  const toView = useCallback((e: { clientX: number; clientY: number }): [number, number] => {
    const r = root.current!.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top];
  }, []);
  const toPdf = useCallback((v: readonly number[]): [number, number] => apply(live.current.inv, v[0], v[1]), []);

  const { draft, gesture, dragLayerRef, startWindowGesture } = useGestures(root, live, tool, toPdf, toView, setEditingId);
  const { poly, setPoly, finishPoly } = usePolyline(live, tool);
  usePagePresses(root, live, tool, startWindowGesture, toPdf, toView, setEditingId);
  useHoverCursor(root, live, gesture, tool, toPdf, toView);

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
  const showHandles = !!(selectedBox && selected && RESIZABLE.has(selected.kind) && tool === 'select');
  const editing = editingId ? (records.find((r) => r.id === editingId) as Extract<AnnotationRecord, { kind: 'text' }> | undefined) : undefined;
  const notes = tab.mode !== 'comment' ? popupRecords(records) : [];

  const selectionDragged = !!selectedBox && dragged?.id === selected?.id;
  const selection = selectedBox && <SelectionFrame box={selectedBox} handles={showHandles} />;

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
        onPointerDown={creating ? (e) => createPress(e, { live: live.current, poly, setPoly, finishPoly, startWindowGesture, toPdf, toView }) : undefined}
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
      <NoteHits notes={notes} m={m} popupId={popupId} onPopup={setPopupId} />
      {editing && <TextBoxEditor key={editing.id} record={editing} m={m} scale={scale} rotation={rotation} fileId={fileId} onDone={() => setEditingId(null)} />}
    </div>
  );
}
