/** A note's popup: author, date, text and replies, beside the note's icon. */
import { useEffect, useRef } from 'react';
import { useT } from '../../../shell/i18n';

export interface PopupReply {
  id: string;
  author: string;
  contents: string;
  date: string;
}

export function NotePopup({
  anchor,
  author,
  date,
  contents,
  color,
  replies,
  onClose,
}: {
  anchor: { left: number; top: number; right: number; bottom: number };
  author: string;
  date: string;
  contents: string;
  color: string;
  replies: readonly PopupReply[];
  onClose: () => void;
}) {
  const t = useT();
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    ref.current?.focus({ preventScroll: true });
    const down = (e: PointerEvent) => {
      const target = e.target as Element | null;
      if (ref.current && !ref.current.contains(target) && !target?.closest('.cm-note-hit')) onClose();
    };
    window.addEventListener('pointerdown', down, true);
    return () => window.removeEventListener('pointerdown', down, true);
  }, [onClose]);
  return (
    <div
      ref={ref}
      className="cm-popup"
      role="dialog"
      tabIndex={-1}
      aria-label={author || t('comment.note')}
      data-testid="note-popup"
      style={{ left: anchor.right + 6, top: anchor.top, borderTopColor: color }}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.stopPropagation();
          onClose();
        }
      }}
    >
      <div className="cm-popup-head">
        <bdi className="cm-popup-author">{author || t('comment.note')}</bdi>
        <span className="cm-popup-date">{date}</span>
        <button type="button" className="cm-popup-close" aria-label={t('action.close')} onClick={onClose}>
          ×
        </button>
      </div>
      {contents && (
        <p className="cm-popup-text" dir="auto">
          {contents}
        </p>
      )}
      {replies.map((r) => (
        <div key={r.id} className="cm-popup-reply">
          <div className="cm-popup-head">
            <bdi className="cm-popup-author">{r.author || '—'}</bdi>
            <span className="cm-popup-date">{r.date}</span>
          </div>
          <p className="cm-popup-text" dir="auto">
            {r.contents}
          </p>
        </div>
      ))}
    </div>
  );
}
