/**
 * Notes that are still annotations of the file (not imported into records: a document only read,
 * or one whose annotations stay in place) are shown as their icons, each opening its popup with the
 * note's text and replies. The rendering engine draws no icon for a note without an appearance.
 * Marks that carry a comment (a highlight's own note) open theirs when clicked too.
 */
import { useEffect, useMemo, useState } from 'react';
import type { RawAnnotation } from '../../../engine/annotations';
import { useDocument } from '../../../shell/documents/useDocument';
import { parsePdfDate } from '../../../engine/view/pdfDate';
import { rgbToHex } from '../../../engine/writer/format';
import { getLanguage, useT } from '../../../shell/i18n';
import { useSession } from '../../../shell/session/session';
import type { PageOverlayProps } from '../../../viewer/overlays';
import { formatDateTime } from '../dates';
import { NoteIcon } from './draw';
import { NotePopup } from './NotePopup';
import { svgMatrix, toViewBox, viewMatrix } from './viewMath';

interface FileNote {
  id: string;
  rect: [number, number, number, number];
  color: string;
  author: string;
  contents: string;
  date: number | null;
  /** Drawn by the rendering engine from the file's own appearance. */
  drawn: boolean;
  replies: Array<{ id: string; author: string; contents: string; date: number | null }>;
}

const HIDDEN = 2;
const NO_VIEW = 32;
/** Marks whose comment opens from the mark itself (the rendering engine draws the mark). */
const COMMENTED: ReadonlySet<string> = new Set(['Highlight', 'Underline', 'StrikeOut', 'Squiggly', 'Square', 'Circle', 'Line', 'Polygon', 'PolyLine', 'Ink', 'Stamp']);

function notesOf(raw: readonly RawAnnotation[]): FileNote[] {
  const notes: FileNote[] = [];
  const byId = new Map<string, FileNote>();
  const replies: RawAnnotation[] = [];
  for (const a of raw) {
    if (typeof a.id !== 'string') continue;
    if (a.subtype === 'Text' && a.inReplyTo) {
      replies.push(a);
      continue;
    }
    const commented = a.subtype !== 'Text' && COMMENTED.has(a.subtype ?? '') && !!a.contentsObj?.str?.trim();
    if ((a.subtype !== 'Text' && !commented) || (a.annotationFlags ?? 0) & (HIDDEN | NO_VIEW)) continue;
    const r = Array.from(a.rect ?? [], Number);
    if (r.length < 4 || !r.every(Number.isFinite)) continue;
    const note: FileNote = {
      id: a.id,
      rect: [Math.min(r[0], r[2]), Math.min(r[1], r[3]), Math.max(r[0], r[2]), Math.max(r[1], r[3])],
      color: (a.color && a.color.length >= 3 ? rgbToHex(a.color, 255) : null) ?? '#FFD60A',
      author: a.titleObj?.str ?? '',
      contents: a.contentsObj?.str ?? '',
      date: (parsePdfDate(a.modificationDate) ?? parsePdfDate(a.creationDate))?.getTime() ?? null,
      drawn: a.hasAppearance === true || commented,
      replies: [],
    };
    notes.push(note);
    byId.set(a.id, note);
  }
  for (const r of replies) {
    byId.get(r.inReplyTo!)?.replies.push({
      id: r.id!,
      author: r.titleObj?.str ?? '',
      contents: r.contentsObj?.str ?? '',
      date: (parsePdfDate(r.creationDate) ?? parsePdfDate(r.modificationDate))?.getTime() ?? null,
    });
  }
  return notes;
}

export function FileNotes(props: PageOverlayProps) {
  const { fileId, page, scale, pageViewport } = props;
  const t = useT();
  const entry = useDocument(fileId);
  const session = useSession(fileId);
  const doc = entry.state === 'ready' ? entry.doc : null;
  const [notes, setNotes] = useState<FileNote[]>([]);
  const [open, setOpen] = useState<string | null>(null);
  useEffect(() => {
    let cancelled = false;
    setNotes([]);
    doc
      ?.rawAnnotations(page)
      .then((raw) => !cancelled && setNotes(notesOf(raw as RawAnnotation[])))
      .catch(() => undefined);
    return () => {
      cancelled = true;
    };
  }, [doc, page]);
  const m = useMemo(() => viewMatrix(pageViewport, scale), [pageViewport, scale]);
  if (notes.length === 0 || session?.hideComments) return null;
  const shown = notes.find((n) => n.id === open);
  const lang = getLanguage();
  const date = (ms: number | null) => (ms === null ? '' : formatDateTime(ms, lang));
  return (
    <div className="cm-overlay" data-testid="file-notes" data-page={page}>
      <svg className="cm-svg" width={pageViewport.width * scale} height={pageViewport.height * scale} style={{ pointerEvents: 'none' }}>
        <g transform={svgMatrix(m)}>
          {notes
            .filter((n) => !n.drawn)
            .map((n) => (
              <NoteIcon key={n.id} rect={n.rect} color={n.color} />
            ))}
        </g>
      </svg>
      {notes.map((n) => {
        const box = toViewBox(m, n.rect);
        return (
          <button
            key={n.id}
            type="button"
            className="cm-note-hit"
            data-testid="file-note"
            aria-label={`${t('comment.openNote')}${n.contents ? `: ${n.contents}` : ''}`}
            title={n.contents || undefined}
            aria-expanded={open === n.id}
            style={{ left: box.left, top: box.top, width: box.right - box.left, height: box.bottom - box.top }}
            onClick={() => setOpen(open === n.id ? null : n.id)}
          />
        );
      })}
      {shown && (
        <NotePopup
          anchor={toViewBox(m, shown.rect)}
          author={shown.author}
          date={date(shown.date)}
          contents={shown.contents}
          color={shown.color}
          replies={shown.replies.map((r) => ({ ...r, date: date(r.date) }))}
          onClose={() => setOpen(null)}
        />
      )}
    </div>
  );
}
