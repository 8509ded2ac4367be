/** A page of the Organize grid, drawn lazily as it comes near the visible part of the grid. */
import { useSortable } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { memo, useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent as ReactMouseEvent } from 'react';
import type { DocumentView } from '../../engine/view/DocumentView';
import { useT } from '../../shell/i18n';
import { Icon } from '../../shell/workspace/ui/icons';
import { usePageSize, usePageThumbnail } from '../../viewer/documentHooks';

/** Thumbnails are drawn when within this distance of the visible area. */
const LAZY_MARGIN = 300;

export const pageId = (page: number) => `p${page}`;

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

/** One page of the grid: its picture, selection ring, label, drag handle and hover bar. */
export const PageThumb = memo(function PageThumb(props: ThumbProps) {
  const { page, label, doc, version, size, renderWidth, selected, dimmed, badge, scroller } = props;
  const t = useT();
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id: pageId(page) });
  const el = useRef<HTMLDivElement | null>(null);
  const [near, setNear] = useState(false);
  const src = usePageThumbnail(doc, page, renderWidth, version, near);

  // Drawn once within LAZY_MARGIN of the visible part of the grid, and kept from then on.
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

  const known = usePageSize(doc, page);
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
