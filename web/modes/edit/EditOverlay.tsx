/**
 * Edit mode over each drawn page: the lines, pictures and links as targets to select, move and
 * resize; the text field for typing into a line or adding text; the boxes dragged to place a
 * picture or make a link. Keyboard: Tab reaches every target, Enter opens a line's text, arrow
 * keys nudge the selection (1 point, Shift 10), Delete removes it, Escape lets go.
 */
import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type MouseEvent, type PointerEvent } from 'react';
import { useDocument } from '../../shell/documents/useDocument';
import { useT } from '../../shell/i18n';
import { useSession } from '../../shell/session';
import { useToolStyle } from '../../shell/state/selectors';
import { useAppStore } from '../../shell/state/store';
import { normalizeRotation } from '../../engine/writer/helpers';
import type { PageOverlayProps } from '../../viewer/overlays';
import { moveSelection, placeChosenImage, resizeImage, type EditTarget } from './actions';
import { boxOf, handlePoint, HANDLES, pdfDelta, resizeRect, toPdf, toView, type Handle, type ViewRect } from './geometry';
import { usePageModel, type PageModel } from './pageModel';
import { flushNudge, noteViewTurn } from './keys';
import { liveSelection, selectionKey, setEditState, useEditState, type EditSelection } from './state';
import { TextEditorField } from './TextEditorField';

/** A press that moves less than this (CSS pixels) is a click. */
const MOVE_THRESHOLD = 2;
/** A box smaller than this (CSS pixels) is a click. */
const BOX_THRESHOLD = 8;

type Drag =
  | { kind: 'move'; sel: EditSelection; from: [number, number]; dx: number; dy: number }
  | { kind: 'resize'; sel: EditSelection & { kind: 'image' }; handle: Handle; from: [number, number]; rect: ViewRect; current: ViewRect }
  | { kind: 'box'; tool: 'image' | 'link'; from: [number, number]; to: [number, number] };

const px = (r: ViewRect): CSSProperties => ({ left: r[0], top: r[1], width: r[2] - r[0], height: r[3] - r[1] });

/** The selection's outline on the page, or null when it is on another page. */
function selectionRect(model: PageModel, sel: EditSelection, view: (r: [number, number, number, number]) => ViewRect): ViewRect | null {
  if (sel.kind === 'text') return view(sel.line.bounds);
  if (sel.kind === 'image') return view(sel.image.bounds);
  return model.links.some((l) => l.id === sel.link.id) ? view(sel.link.rect) : null;
}

export function EditOverlay(props: PageOverlayProps) {
  const { tab, tabId, fileId, page, viewport, scale } = props;
  const t = useT();
  const session = useSession(fileId);
  const base = session?.base;
  const entry = useDocument(fileId);
  const view = entry.state === 'ready' ? entry.doc : null;
  const { model } = usePageModel(base, view, page);
  const state = useEditState(tabId);
  const textStyle = useToolStyle('text');
  const tool = tab.tool ?? 'select';
  const sel = liveSelection(state, base);
  const selHere = sel && sel.page === page ? sel : null;
  const layer = useRef<HTMLDivElement>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const target: EditTarget = { tabId, fileId, title: tab.title };
  const view1 = (r: [number, number, number, number]) => toView(viewport, r);

  // After a change that keeps the object selected, its new target takes the focus back.
  const wantFocus = useRef<string | null>(null);
  useEffect(() => {
    if (!selHere || wantFocus.current !== selectionKey(selHere)) return;
    const el = layer.current?.querySelector<HTMLElement>(`[data-key="${wantFocus.current}"]`);
    if (el) {
      el.focus({ preventScroll: true });
      wantFocus.current = null;
    }
  });

  noteViewTurn(tabId, page, props.pageViewport.rotation);
  if (!model || !base) return null;
  const busy = state.busy;
  const editor = state.editor && state.editor.page === page && state.editor.bytes === base ? state.editor : null;

  const point = (e: { clientX: number; clientY: number }): [number, number] => {
    const box = layer.current!.getBoundingClientRect();
    return [e.clientX - box.left, e.clientY - box.top];
  };

  const refuseLocked = () => {
    useAppStore.getState().showToast(t('security.encryptedEdit'));
  };

  const select = (s: EditSelection | null, focus = true) => {
    setEditState(tabId, { selection: s });
    if (s && focus) wantFocus.current = selectionKey(s);
  };

  const openLineEditor = (line: EditSelection & { kind: 'text' }) => {
    setEditState(tabId, {
      selection: null,
      editor: { page, bytes: base, line: line.line, at: line.line.origin, text: line.line.text },
    });
  };

  const openNewText = (at: [number, number]) => {
    const [x, y] = viewport.convertToPdfPoint(at[0], at[1]);
    setEditState(tabId, { selection: null, editor: { page, bytes: base, line: null, at: [x, y], text: '' } });
  };

  const onTargetKey = (e: KeyboardEvent, s: EditSelection) => {
    if (busy) return;
    if (model.locked) return refuseLocked();
    const selected = selHere && selectionKey(selHere) === selectionKey(s);
    if (e.key === 'Enter' || e.key === ' ' || e.key === 'F2') {
      e.preventDefault();
      if (s.kind === 'text' && (e.key === 'F2' || e.key === 'Enter') && (selected || tool === 'text')) openLineEditor(s);
      else select(s);
      return;
    }
    // Arrow keys, Delete and Escape on the selection are the window's (keys.ts); the target keeps the focus.
    if (selected && e.key.startsWith('Arrow')) wantFocus.current = selectionKey(s);
  };

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || busy || editor) return;
    const at = point(e);
    const hit = (e.target as HTMLElement).closest<HTMLElement>('[data-hit]');
    if (model.locked) {
      e.preventDefault();
      return refuseLocked();
    }
    if (state.nudge) flushNudge(target);
    const handle = (e.target as HTMLElement).closest<HTMLElement>('[data-handle]')?.dataset.handle as Handle | undefined;
    if (handle && selHere?.kind === 'image') {
      const rect = view1(selHere.image.bounds);
      setDrag({ kind: 'resize', sel: selHere, handle, from: at, rect, current: rect });
    } else if (tool === 'image' || (tool === 'link' && hit?.dataset.hit !== 'link')) {
      setDrag({ kind: 'box', tool, from: at, to: at });
    } else if (tool === 'text') {
      const line = hit?.dataset.hit === 'text' ? model.lines[Number(hit.dataset.i)] : null;
      e.preventDefault();
      if (line) openLineEditor({ kind: 'text', page, line, bytes: base });
      else openNewText(at);
      return;
    } else {
      const s = hit ? hitSelection(hit) : null;
      select(s);
      if (s && s.kind !== 'link') setDrag({ kind: 'move', sel: s, from: at, dx: 0, dy: 0 });
      if (!s) return;
    }
    layer.current?.setPointerCapture(e.pointerId);
  };

  const hitSelection = (hit: HTMLElement): EditSelection | null => {
    const i = Number(hit.dataset.i);
    if (hit.dataset.hit === 'text' && model.lines[i]) return { kind: 'text', page, line: model.lines[i], bytes: base };
    if (hit.dataset.hit === 'image' && model.images[i]) return { kind: 'image', page, image: model.images[i], bytes: base };
    if (hit.dataset.hit === 'link' && model.links[i]) return { kind: 'link', page, link: model.links[i], bytes: base };
    return null;
  };

  /** Double-click on a line in Select opens its text (the layer holds the pointer, so it is found by place). */
  const onDoubleClick = (e: MouseEvent<HTMLDivElement>) => {
    if (tool !== 'select' || busy || editor || model.locked) return;
    const [x, y] = point(e);
    const i = model.lines.findIndex((l) => {
      const r = view1(l.bounds);
      return x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3];
    });
    if (i >= 0) openLineEditor({ kind: 'text', page, line: model.lines[i], bytes: base });
  };

  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (!drag) return;
    const at = point(e);
    if (drag.kind === 'move') setDrag({ ...drag, dx: at[0] - drag.from[0], dy: at[1] - drag.from[1] });
    else if (drag.kind === 'resize') {
      const min = 4 * scale;
      setDrag({ ...drag, current: resizeRect(drag.rect, drag.handle, at[0] - drag.from[0], at[1] - drag.from[1], min) });
    } else setDrag({ ...drag, to: at });
  };

  const onPointerUp = () => {
    const d = drag;
    setDrag(null);
    if (!d) return;
    if (d.kind === 'move') {
      if (Math.hypot(d.dx, d.dy) < MOVE_THRESHOLD) return;
      const [dx, dy] = pdfDelta(viewport, d.from, d.dx, d.dy);
      wantFocus.current = selectionKey(d.sel);
      void moveSelection(target, d.sel, dx, dy);
    } else if (d.kind === 'resize') {
      if (d.current.every((v, i) => Math.abs(v - d.rect[i]) < 0.5)) return;
      wantFocus.current = selectionKey(d.sel);
      void resizeImage(target, d.sel, toPdf(viewport, d.current));
    } else {
      const box = boxOf(d.from, d.to);
      const big = box[2] - box[0] > BOX_THRESHOLD || box[3] - box[1] > BOX_THRESHOLD;
      const rotation = normalizeRotation(props.pageViewport.rotation);
      if (d.tool === 'image') {
        const placement = big
          ? { rect: toPdf(viewport, box) }
          : {
              at: d.from,
              toPdfRect: (w: number, h: number) => toPdf(viewport, [d.from[0], d.from[1], d.from[0] + w * scale, d.from[1] + h * scale]),
            };
        void placeChosenImage(target, page, placement, rotation);
      } else if (big) {
        setEditState(tabId, { pendingLink: { page, rect: toPdf(viewport, box) } });
        useAppStore.getState().setUi({ toolSheet: 'editLink' });
      }
    }
  };

  const linksShown = tool === 'select' || tool === 'link';
  const objectsShown = tool === 'select' || tool === 'text';
  const selKey = selHere ? selectionKey(selHere) : null;
  const offset = (s: EditSelection): CSSProperties | undefined => {
    const d = drag?.kind === 'move' && selectionKey(drag.sel) === selectionKey(s) ? drag : null;
    const n = state.nudge && selectionKey(state.nudge.sel) === selectionKey(s) ? state.nudge : null;
    if (d) return { transform: `translate(${d.dx}px, ${d.dy}px)` };
    if (n) {
      const [x0, y0] = viewport.convertToViewportPoint(0, 0);
      const [x1, y1] = viewport.convertToViewportPoint(n.dx, n.dy);
      return { transform: `translate(${x1 - x0}px, ${y1 - y0}px)` };
    }
    return undefined;
  };
  const selRect = selHere ? selectionRect(model, selHere, view1) : null;
  const resizing = drag?.kind === 'resize' ? drag.current : null;
  const hitProps = (kind: EditSelection['kind'], i: number, s: EditSelection, label: string) => {
    const key = selectionKey(s);
    return {
      'data-hit': kind,
      'data-i': i,
      'data-key': key,
      role: 'button',
      tabIndex: 0,
      'aria-label': label,
      'aria-pressed': key === selKey,
      className: `ed-hit ed-${kind}${key === selKey ? ' is-selected' : ''}`,
      onKeyDown: (e: KeyboardEvent) => onTargetKey(e, s),
    };
  };

  return (
    <div
      ref={layer}
      className={`ed-layer ed-tool-${tool}${busy ? ' is-busy' : ''}`}
      data-testid="edit-layer"
      data-page={page}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={() => setDrag(null)}
      onDoubleClick={onDoubleClick}
    >
      {objectsShown &&
        model.images.map((image, i) => {
          const s: EditSelection = { kind: 'image', page, image, bytes: base };
          return (
            <div key={`i${image.index}`} style={{ ...px(view1(image.bounds)), ...offset(s) }} {...hitProps('image', i, s, t('edit.target.image', { w: image.pixelWidth, h: image.pixelHeight }))} />
          );
        })}
      {objectsShown &&
        model.lines.map((line, i) => {
          const s: EditSelection = { kind: 'text', page, line, bytes: base };
          return <div key={`t${line.indices.join(',')}`} style={{ ...px(view1(line.bounds)), ...offset(s) }} {...hitProps('text', i, s, line.text)} />;
        })}
      {linksShown &&
        model.links.map((link, i) => {
          const s: EditSelection = { kind: 'link', page, link, bytes: base };
          return <div key={`l${link.id}`} style={px(view1(link.rect))} {...hitProps('link', i, s, t('edit.target.link', { target: link.url ?? '' }))} />;
        })}
      {selHere?.kind === 'image' && selRect && !drag && !state.nudge && (
        <div className="ed-handles" aria-hidden="true">
          {HANDLES.map((h) => {
            const [x, y] = handlePoint(selRect, h);
            return <span key={h} className={`ed-handle ed-handle-${h}`} data-handle={h} style={{ left: x, top: y }} />;
          })}
        </div>
      )}
      {resizing && <div className="ed-resize-box" style={px(resizing)} />}
      {drag?.kind === 'box' && <div className={`ed-band ed-band-${drag.tool}`} style={px(boxOf(drag.from, drag.to))} />}
      {editor && (
        <TextEditorField
          key={`${editor.line ? editor.line.indices.join(',') : editor.at.join(',')}`}
          tabId={tabId}
          editor={editor}
          target={target}
          viewport={viewport}
          scale={scale}
          rotation={normalizeRotation(props.pageViewport.rotation)}
          newStyle={{ fontSize: textStyle.fontSize, color: textStyle.color }}
        />
      )}
    </div>
  );
}
