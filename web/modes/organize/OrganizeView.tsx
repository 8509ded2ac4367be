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
import { rectSortingStrategy, SortableContext, sortableKeyboardCoordinates, useSortable } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { memo, useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent as ReactMouseEvent } from 'react';
import type { DocumentView } from '../../engine/view/DocumentView';
import { useLanguage, useT } from '../../shell/i18n';
import { useAppStore } from '../../shell/state/store';
import type { TabRecord } from '../../shell/state/types';
import { setMode, updateTab } from '../../shell/workspace/actions';
import { sheetOf } from '../../shell/workspace/extensions';
import { isEditable } from '../../shell/workspace/shortcuts';
import { isMac } from '../../shell/workspace/ui/hooks';
import { Icon } from '../../shell/workspace/ui/icons';
import { MenuButton, type MenuEntry } from '../../shell/workspace/ui/Menu';
import { requestNavigation } from '../../viewer/navigation';
import { DocumentStateGate, usePageLabels } from '../../viewer/PageView';
import { CropDialog } from './CropDialog';
import * as ops from './operations';
import { clickSelection, pruneSelection, selectionOf, setSelection, useSelection } from './selection';
import { SplitDialog } from './SplitDialog';
import { provideGridTools, type GridToolRunner } from './gridTools';
import './organize.css';

export const THUMB_MIN = 90;
export const THUMB_MAX = 300;
export const THUMB_DEFAULT = 150;
/** Thumbnails are drawn when within this distance of the visible area. */
const LAZY_MARGIN = 300;

/** Drawing width of a thumbnail for a grid size. */
export const renderWidthFor = (size: number) => (size <= 170 ? 170 : 310);

// The chosen size stays for the life of the window.
let lastSize = THUMB_DEFAULT;

const pageId = (page: number) => `p${page}`;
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
  const allSelected = count > 0 && selection.length >= count;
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
      setMode('read');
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

  const insertAfter = hasSelection ? selection[selection.length - 1] : count;
  const designEntry = (id: string, key: string): MenuEntry => ({
    id,
    label: t(key),
    disabled: !sheetOf(id),
    onSelect: () => useAppStore.getState().setUi({ designSheet: id }),
  });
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
      <div className="og-toolbar" role="toolbar" aria-label={t('organize.toolbar')} data-testid="organize-toolbar">
        <MenuButton
          label={t('organize.insert')}
          testId="organize-insert"
          entries={() => [
            { kind: 'header', id: 'after', label: t('organize.insertAfter', { page: count ? labelOf(insertAfter) : '0' }) },
            { id: 'blank', label: t('organize.blankPage'), onSelect: () => run(ops.insertBlank(target, insertAfter)) },
            { id: 'pdf', label: t('organize.fromPdf'), onSelect: () => run(ops.insertFromPdf(target, insertAfter)) },
            { id: 'images', label: t('organize.fromImages'), onSelect: () => run(ops.insertImages(target, insertAfter)) },
          ]}
        >
          {t('organize.insert')}
          <Icon name="chevronDown" size={12} />
        </MenuButton>
        <span className="og-sep" />
        <button type="button" className="ws-btn" disabled={!hasSelection} onClick={() => run(ops.rotate(target, selection, -90))} data-testid="organize-rotate-left">
          {t('organize.rotateLeft')}
        </button>
        <button type="button" className="ws-btn" disabled={!hasSelection} onClick={() => run(ops.rotate(target, selection, 90))} data-testid="organize-rotate-right">
          {t('organize.rotateRight')}
        </button>
        <button type="button" className="ws-btn" disabled={!hasSelection} onClick={() => run(ops.duplicatePages(target, selection))} data-testid="organize-duplicate">
          {t('organize.duplicate')}
        </button>
        <MenuButton
          label={t('organize.extract')}
          testId="organize-extract"
          disabled={!hasSelection}
          entries={() => [
            { id: 'open', label: t('organize.openAsNew'), onSelect: () => run(ops.extract(target, selection, 'open')) },
            { id: 'download', label: t('organize.saveAsPdf'), onSelect: () => run(ops.extract(target, selection, 'download')) },
          ]}
        >
          {t('organize.extract')}
          <Icon name="chevronDown" size={12} />
        </MenuButton>
        <button type="button" className="ws-btn" disabled={!hasSelection} onClick={() => run(ops.replaceWithPdf(target, selection))} data-testid="organize-replace">
          {t('organize.replace')}
        </button>
        <button type="button" className="ws-btn" disabled={!hasSelection} onClick={deleteSelected} data-testid="organize-delete">
          {t('organize.delete')}
        </button>
        <span className="og-sep" />
        <button type="button" className="ws-btn" onClick={() => setDialog('crop')} data-testid="organize-crop">
          {t('organize.crop')}
        </button>
        <button type="button" className="ws-btn" onClick={() => setDialog('split')} data-testid="organize-split">
          {t('organize.split')}
        </button>
        <button type="button" className="ws-btn" onClick={() => run(ops.reverse(target))} data-testid="organize-reverse">
          {t('organize.reverse')}
        </button>
        <span className="og-sep" />
        <MenuButton
          label={t('organize.pageDesign')}
          testId="organize-design"
          entries={() => [
            designEntry('watermark', 'design.watermark'),
            designEntry('background', 'design.background'),
            designEntry('headerFooter', 'design.headerFooter'),
            designEntry('bates', 'design.bates'),
            { kind: 'separator', id: 'sep' },
            { id: 'ai', label: t('organize.aiDesigns'), disabled: true, onSelect: () => undefined },
          ]}
        >
          {t('organize.pageDesign')}
          <Icon name="chevronDown" size={12} />
        </MenuButton>
        <button type="button" className="ws-btn" onClick={toggleAll} data-testid="organize-select-all">
          {allSelected ? t('organize.deselectAll') : t('organize.selectAll')}
        </button>
        <label className="og-size">
          <span className="og-size-label">{t('organize.thumbSize')}</span>
          <input
            type="range"
            min={THUMB_MIN}
            max={THUMB_MAX}
            value={size}
            aria-label={t('organize.thumbSize')}
            data-testid="organize-size"
            onChange={(e) => {
              lastSize = Number(e.currentTarget.value);
              setSize(lastSize);
            }}
          />
        </label>
      </div>
      <div className="og-status" data-testid="organize-status" role="status">
        <span>
          {hasSelection
            ? t('organize.status.selected', { n: selection.length, total: count })
            : t('organize.status.hint')}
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
                <Thumb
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

interface ThumbProps {
  page: number;
  label: string;
  doc: DocumentView;
  version: number;
  size: number;
  renderWidth: number;
  tabbable: boolean;
  onFocusPage: (page: number) => void;
  selected: boolean;
  dimmed: boolean;
  badge: number;
  scroller: React.RefObject<HTMLDivElement | null>;
  onClick: (page: number, e: ReactMouseEvent | ReactKeyboardEvent) => void;
  onOpen: (page: number) => void;
  onRotate: (page: number, delta: 90 | -90) => void;
  onDelete: (page: number) => void;
  onMoveFocus: (page: number, e: ReactKeyboardEvent) => void;
}

const Thumb = memo(function Thumb(props: ThumbProps) {
  const { page, label, doc, version, size, renderWidth, selected, dimmed, badge, scroller } = props;
  const t = useT();
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id: pageId(page) });
  const el = useRef<HTMLDivElement | null>(null);
  const [near, setNear] = useState(false);
  const [src, setSrc] = useState<string | null>(null);

  useEffect(() => {
    const node = el.current;
    if (!node || near) return;
    const io = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setNear(true), {
      root: scroller.current,
      rootMargin: `${LAZY_MARGIN}px`,
    });
    io.observe(node);
    return () => io.disconnect();
  }, [near, scroller]);

  useEffect(() => {
    if (!near) return;
    let cancelled = false;
    doc.thumbnail(page, renderWidth).then(
      (url) => !cancelled && setSrc(url),
      () => undefined,
    );
    return () => {
      cancelled = true;
    };
  }, [near, doc, version, page, renderWidth]);

  const known = doc.knownSize(page);
  const aspect = known ? known.height / known.width : 1.294;
  const [w, h] = aspect >= 1 ? [size / aspect, size] : [size, size * aspect];
  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();
  const hoverButton = (key: string, icon: React.ReactNode, action: () => void, testId: string) => (
    <button
      type="button"
      className="og-hover-btn"
      tabIndex={props.tabbable ? 0 : -1}
      title={t(key)}
      aria-label={t(key)}
      data-testid={testId}
      onPointerDown={stop}
      onDoubleClick={stop}
      onKeyDown={stop}
      onClick={(e) => {
        e.stopPropagation();
        action();
      }}
    >
      {icon}
    </button>
  );

  return (
    <div
      ref={(node) => {
        el.current = node;
        setNodeRef(node);
        setActivatorNodeRef(node);
      }}
      className={`og-thumb${selected ? ' is-selected' : ''}${dimmed ? ' is-dimmed' : ''}${isDragging ? ' is-dragging' : ''}`}
      style={{ transform: CSS.Translate.toString(transform), transition, width: size + 16 }}
      data-page={page}
      data-testid="organize-thumb"
      {...attributes}
      {...listeners}
      role="option"
      tabIndex={props.tabbable ? 0 : -1}
      onFocus={(e) => e.target === e.currentTarget && props.onFocusPage(page)}
      aria-selected={selected}
      aria-label={t('organize.page', { label })}
      onClick={(e) => props.onClick(page, e)}
      onDoubleClick={() => props.onOpen(page)}
      onKeyDown={(e) => {
        listeners?.onKeyDown?.(e);
        if (e.defaultPrevented) return;
        if (e.key === 'Enter') {
          e.preventDefault();
          props.onClick(page, e);
        } else props.onMoveFocus(page, e);
      }}
    >
      <div className="og-frame" style={{ height: size }}>
        <div className="og-page" style={{ width: w, height: h }}>
          {src && <img src={src} alt="" draggable={false} />}
        </div>
        {badge > 0 && (
          <span className="og-badge" data-testid="organize-badge" aria-label={t('organize.badge', { n: badge })}>
            {badge}
          </span>
        )}
        <div className="og-hover" dir="ltr">
          {hoverButton('organize.rotateLeft', <RotateIcon left />, () => props.onRotate(page, -90), 'thumb-rotate-left')}
          {hoverButton('organize.rotateRight', <RotateIcon />, () => props.onRotate(page, 90), 'thumb-rotate-right')}
          {hoverButton('organize.delete', <Icon name="trash" size={14} />, () => props.onDelete(page), 'thumb-delete')}
        </div>
      </div>
      <div className="og-label">{label}</div>
    </div>
  );
});

function RotateIcon({ left = false }: { left?: boolean }) {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" style={left ? { transform: 'scaleX(-1)' } : undefined}>
      <path d="M20 11a8 8 0 1 1-2.3-5.7M20 4v5h-5" />
    </svg>
  );
}
