/**
 * Outside Comment mode, the hit areas that open a note's popup, and the popup itself. Notes, and
 * marks with a comment or replies, open when clicked; a text box shows its text already.
 */
import { annotationBounds, type AnnotationRecord, type Rect } from '../../../engine/annotations';
import { getLanguage, useT } from '../../../shell/i18n';
import { formatDateTime } from '../dates';
import { NotePopup } from './NotePopup';
import { toViewBox, type Matrix } from './viewMath';

/** The records on the page that open a popup when clicked outside Comment mode. */
export function popupRecords(records: readonly AnnotationRecord[]): AnnotationRecord[] {
  return records.filter((r) => r.kind === 'note' || (r.kind !== 'text' && (r.contents.trim() !== '' || r.replies.length > 0)));
}

const hitRect = (r: AnnotationRecord): Rect => (r.kind === 'note' ? (r.rect as Rect) : annotationBounds(r));

export function NoteHits({ notes, m, popupId, onPopup }: { notes: readonly AnnotationRecord[]; m: Matrix; popupId: string | null; onPopup: (id: string | null) => void }) {
  const t = useT();
  const popup = popupId ? notes.find((r) => r.id === popupId) : undefined;
  return (
    <>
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
            onClick={() => onPopup(popupId === n.id ? null : n.id)}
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
          onClose={() => onPopup(null)}
        />
      )}
    </>
  );
}
