/**
 * Organize mode: the document tab's page grid. Thumbnails are selected with clicks and the
 * keyboard, reordered by dragging (pointer after 6 px, or Space to lift, arrows to move, Space or
 * Enter to drop), and changed through the toolbar, the menus and each thumbnail's hover bar.
 */
import {
  closestCenter,
  pointerWithin,
  DndContext,
  KeyboardSensor,
  PointerSensor,
  useSensor,
  useSensors,
  type CollisionDetection,
  type DragEndEvent,
  type DragStartEvent,
} from '@dnd-kit/core';
import { rectSortingStrategy, SortableContext, sortableKeyboardCoordinates } from '@dnd-kit/sortable';
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent as ReactMouseEvent } from 'react';
import type { DocumentView } from '../../engine/view/DocumentView';
import { useLanguage, useT } from '../../shell/i18n';
import type { TabRecord } from '../../shell/state/types';
import { setMode, updateTab } from '../../shell/workspace/actions';
import { readingMode } from '../../shell/workspace/modeRegistry';
import { isEditable } from '../../shell/workspace/shortcuts';
import { isMac } from '../../shell/workspace/ui/hooks';
import { usePageLabels } from '../../viewer/documentHooks';
import { DocumentStateGate } from '../../viewer/DocumentStateGate';
import { requestNavigation } from '../../viewer/navigation';
import { CropDialog } from './CropDialog';
import { GridToolbar } from './GridToolbar';
import { provideGridTools, type GridToolRunner } from './gridTools';
import * as ops from './operations';
import { pageId, PageThumb } from './PageThumb';
import { clickSelection, pruneSelection, selectionOf, setSelection, useSelection } from './selection';
import { SplitDialog } from './SplitDialog';
import './organize.css';

const THUMB_DEFAULT = 150;

/** Drawing width of a thumbnail for a grid size. */
const renderWidthFor = (size: number) => (size <= 170 ? 170 : 310);

// The chosen size stays for the life of the window.
let lastSize = THUMB_DEFAULT;

const pageOf = (id: string | number) => Number(String(id).slice(1));

/** The document area of a tab in Organize mode. */
export function OrganizeBody({ tab }: { tab: TabRecord }) {
  return (
    <DocumentStateGate
      tab={tab}
      ready={(fileId, doc, version) => <PageGrid tab={tab} fileId={fileId} doc={doc} version={version} />}
    />
  );
}

/** Counts operations still running, for the status line. */
function usePending(): [number, <T>(work: Promise<T>) => Promise<T>] {
  const [pending, setPending] = useState(0);
  const track = useCallback(<T,>(work: Promise<T>) => {
    setPending((n) => n + 1);
    return work.finally(() => setPending((n) => n - 1));
  }, []);
  return [pending, track];
}

function PageGrid({ tab, fileId, doc, version }: { tab: TabRecord; fileId: string; doc: DocumentView; version: number }) {
  const t = useT();
  const rtl = useLanguage() === 'ar';
  const count = doc.numPages;
  const selection = useSelection(tab.id);
  const labels = usePageLabels(doc);
  const [size, setSize] = useState(lastSize);
  const [dialog, setDialog] = useState<'crop' | 'split' | null>(null);
  // The crop dialog's "Apply to" choice lasts while the grid is shown.
  const [cropScope, setCropScope] = useState<'selected' | 'all'>(() => (selectionOf(tab.id).length ? 'selected' : 'all'));
  const [drag, setDrag] = useState<{ active: number; moved: number[] } | null>(null);
  const [pending, track] = usePending();
  const anchor = useRef<number | null>(null);
  // One tab stop for the grid: the page last focused or clicked.
  const [focusPage, setFocusPage] = useState(1);
  const scroller = useRef<HTMLDivElement>(null);
  const gridRef = useRef<HTMLDivElement>(null);
  const target: ops.Target = { tabId: tab.id, fileId, title: tab.title };
  const targetRef = useRef(target);
  targetRef.current = target;

  useEffect(() => pruneSelection(tab.id, count), [tab.id, count]);

  const labelOf = useCallback((p: number) => labels?.[p - 1] || String(p), [labels]);
  const hasSelection = selection.length > 0;

  const run = useCallback(<T,>(work: Promise<T>) => void track(work), [track]);
  const deleteSelected = useCallback(() => {
    const sel = selectionOf(tab.id);
    if (sel.length) run(ops.deletePages(targetRef.current, count, sel));
  }, [tab.id, count, run]);
  const toggleAll = useCallback(() => {
    setSelection(tab.id, selectionOf(tab.id).length >= count ? [] : Array.from({ length: count }, (_, i) => i + 1));
  }, [tab.id, count]);

  // The mode bar's tools act through the grid: menus open under the grid's own buttons.
  const rootRef = useRef<HTMLDivElement>(null);
  const runTool = useRef<GridToolRunner>(() => undefined);
  useEffect(() => {
    const openMenu = (testId: string) => rootRef.current?.querySelector<HTMLButtonElement>(`[data-testid="${testId}"]`)?.click();
    runTool.current = (tool) => {
      if (tool === 'insert') openMenu('organize-insert');
      else if (tool === 'extract') openMenu('organize-extract');
      else if (tool === 'rotate') run(ops.rotate(targetRef.current, selectionOf(tab.id), 90));
      else if (tool === 'delete') deleteSelected();
      else setDialog(tool);
    };
  });
  useEffect(() => provideGridTools(tab.id, (tool) => runTool.current(tool)), [tab.id]);

  // Ctrl/Command+A and Delete/Backspace act on the pages while the focus is not in a field or a dialog.
  useEffect(() => {
    const keydown = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.isComposing || dialog) return;
      if (isEditable(e.target) || (e.target as Element | null)?.closest?.('[role=dialog], [role=menu]')) return;
      const mod = isMac() ? e.metaKey : e.ctrlKey;
      if (mod && !e.altKey && !e.shiftKey && e.code === 'KeyA') {
        e.preventDefault();
        setSelection(tab.id, Array.from({ length: count }, (_, i) => i + 1));
      } else if ((e.key === 'Delete' || e.key === 'Backspace') && !mod && !e.altKey && selectionOf(tab.id).length) {
        if (drag) return;
        e.preventDefault();
        deleteSelected();
      } else if (e.key === 'Escape' && !drag) {
        setSelection(tab.id, []);
      }
    };
    window.addEventListener('keydown', keydown, true);
    return () => window.removeEventListener('keydown', keydown, true);
  }, [tab.id, count, dialog, drag, deleteSelected]);

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 6 } }),
    useSensor(KeyboardSensor, {
      coordinateGetter: sortableKeyboardCoordinates,
      keyboardCodes: { start: ['Space'], cancel: ['Escape'], end: ['Space', 'Enter'] },
    }),
  );

  // A pointer dropped outside the visible grid lands nowhere; inside it, between thumbnails, the
  // nearest page is the target. Keyboard dragging always moves between pages.
  const collision: CollisionDetection = useCallback((args) => {
    const point = args.pointerCoordinates;
    if (!point) return closestCenter(args);
    const hits = pointerWithin(args);
    if (hits.length) return hits;
    const grid = gridRef.current?.getBoundingClientRect();
    const view = scroller.current?.getBoundingClientRect();
    const inside = (r: DOMRect | undefined) => !!r && point.x >= r.left && point.x <= r.right && point.y >= r.top && point.y <= r.bottom;
    return inside(grid) && inside(view) ? closestCenter(args) : [];
  }, []);

  const onDragStart = ({ active }: DragStartEvent) => {
    const page = pageOf(active.id);
    const sel = selectionOf(tab.id);
    const moved = sel.includes(page) ? sel : [page];
    if (!sel.includes(page)) setSelection(tab.id, [page]);
    anchor.current = page;
    setDrag({ active: page, moved });
  };
  const onDragEnd = ({ active, over }: DragEndEvent) => {
    const moved = drag?.moved ?? [pageOf(active.id)];
    setDrag(null);
    if (!over) return;
    const targetPage = pageOf(over.id);
    if (moved.includes(targetPage)) return;
    run(ops.reorder(targetRef.current, count, moved, pageOf(active.id), targetPage));
  };

  const onThumbClick = useCallback(
    (page: number, e: ReactMouseEvent | ReactKeyboardEvent) => {
      const mods = { toggle: isMac() ? e.metaKey : e.ctrlKey, range: e.shiftKey };
      setSelection(tab.id, clickSelection(selectionOf(tab.id), page, mods, anchor.current), count);
      anchor.current = page;
    },
    [tab.id, count],
  );
  const openInRead = useCallback(
    (page: number) => {
      setMode(readingMode());
      updateTab(tab.id, { tool: 'select', page });
      requestNavigation(tab.id, { page });
    },
    [tab.id],
  );
  const onRotate = useCallback((page: number, delta: 90 | -90) => run(ops.rotate(targetRef.current, [page], delta)), [run]);
  const onDeleteOne = useCallback(
    (page: number) => run(ops.deletePages(targetRef.current, count, [page])),
    [run, count],
  );

  /** Arrow keys move the focus between thumbnails in reading order (mirrored right-to-left). */
  const moveFocus = useCallback(
    (page: number, e: ReactKeyboardEvent) => {
      const grid = gridRef.current;
      if (!grid || drag) return;
      const tiles = [...grid.querySelectorAll<HTMLElement>('[data-page]')];
      const top = tiles[0]?.offsetTop;
      const columns = Math.max(1, tiles.filter((el) => el.offsetTop === top).length);
      const forward = rtl ? 'ArrowLeft' : 'ArrowRight';
      const back = rtl ? 'ArrowRight' : 'ArrowLeft';
      let next: number | null = null;
      if (e.key === forward) next = page + 1;
      else if (e.key === back) next = page - 1;
      else if (e.key === 'ArrowDown') next = page + columns;
      else if (e.key === 'ArrowUp') next = page - columns;
      else if (e.key === 'Home') next = 1;
      else if (e.key === 'End') next = count;
      if (next === null) return;
      e.preventDefault();
      next = Math.max(1, Math.min(count, next));
      tiles[next - 1]?.focus();
    },
    [rtl, count, drag],
  );

  const accessibility = useMemo(() => {
    const label = (id: string | number | undefined) => (id === undefined ? '' : labelOf(pageOf(id)));
    return {
      screenReaderInstructions: { draggable: t('organize.dnd.instructions') },
      announcements: {
        onDragStart: ({ active }: DragStartEvent) => t('organize.dnd.picked', { page: label(active.id) }),
        onDragOver: ({ active, over }: DragEndEvent) =>
          over ? t('organize.dnd.over', { page: label(active.id), target: label(over.id) }) : undefined,
        onDragEnd: ({ active, over }: DragEndEvent) =>
          over
            ? t('organize.dnd.dropped', { page: label(active.id), target: label(over.id) })
            : t('organize.dnd.droppedOutside', { page: label(active.id) }),
        onDragCancel: ({ active }: DragEndEvent) => t('organize.dnd.cancelled', { page: label(active.id) }),
      },
    };
  }, [t, labelOf]);
  const pages = useMemo(() => Array.from({ length: count }, (_, i) => i + 1), [count]);
  const ids = useMemo(() => pages.map(pageId), [pages]);
  const renderWidth = renderWidthFor(size);

  return (
    <div className="og-root" data-testid="organize" ref={rootRef}>
      <GridToolbar
        count={count}
        selection={selection}
        labelOf={labelOf}
        size={size}
        onSize={(next) => {
          lastSize = next;
          setSize(next);
        }}
        run={run}
        target={target}
        onDelete={deleteSelected}
        onDialog={setDialog}
        onToggleAll={toggleAll}
      />
      <div className="og-status" data-testid="organize-status" role="status">
        <span>
          {hasSelection
            ? t('organize.status.selected', { n: selection.length, total: count })
            : // The key that adds a page to the selection: Command on macOS, Ctrl elsewhere.
              t(isMac() ? 'organize.status.hint' : 'organize.status.hintPc')}
        </span>
        {pending > 0 && (
          <span className="og-working" data-testid="organize-working">
            <span className="pv-spinner og-spinner" aria-hidden="true" />
            {t('organize.working')}
          </span>
        )}
      </div>
      <div
        className="og-scroller"
        ref={scroller}
        onClick={(e) => {
          if (!(e.target as Element).closest('.og-thumb')) setSelection(tab.id, []);
        }}
      >
        <DndContext
          sensors={sensors}
          collisionDetection={collision}
          accessibility={accessibility}
          onDragStart={onDragStart}
          onDragEnd={onDragEnd}
          onDragCancel={() => setDrag(null)}
        >
          <SortableContext items={ids} strategy={rectSortingStrategy}>
            <div
              className="og-grid"
              ref={gridRef}
              role="listbox"
              aria-multiselectable="true"
              aria-label={t('organize.grid')}
              data-testid="organize-grid"
              style={{ gridTemplateColumns: `repeat(auto-fill, ${size + 16}px)` }}
            >
              {pages.map((p) => (
                <PageThumb
                  key={p}
                  page={p}
                  label={labelOf(p)}
                  doc={doc}
                  version={version}
                  size={size}
                  renderWidth={renderWidth}
                  tabbable={p === Math.min(focusPage, count)}
                  onFocusPage={setFocusPage}
                  selected={selection.includes(p)}
                  dimmed={drag !== null && drag.active !== p && drag.moved.includes(p)}
                  badge={drag !== null && drag.active === p && drag.moved.length > 1 ? drag.moved.length : 0}
                  scroller={scroller}
                  onClick={onThumbClick}
                  onOpen={openInRead}
                  onRotate={onRotate}
                  onDelete={onDeleteOne}
                  onMoveFocus={moveFocus}
                />
              ))}
            </div>
          </SortableContext>
        </DndContext>
      </div>
      {dialog === 'crop' && (
        <CropDialog
          doc={doc}
          pageCount={count}
          selection={selection}
          scope={cropScope}
          onScope={setCropScope}
          labelOf={labelOf}
          onApply={(pages, margins) => track(ops.crop(target, pages, margins))}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog === 'split' && (
        <SplitDialog doc={doc} pageCount={count} onSplit={(parts) => track(ops.split(target, parts))} onClose={() => setDialog(null)} />
      )}
    </div>
  );
}
