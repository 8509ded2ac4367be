/**
 * Comment mode: its tools, the comment inspector, the comment overlay on every drawn page (in
 * every mode), the notes of files not imported, the comments pane, the deletion and deselection
 * commands, the keyboard work on the selected comment, and the session's annotation import and
 * write.
 */
import { registerAnnotationIo } from '../../shell/session/annotationIo';
import { deleteAnnots, ensureImported, getSession, selectAnnot } from '../../shell/session/session';
import { useSessionStore } from '../../shell/session/store';

import { activeTab } from '../../shell/workspace/actions';
import { provideCommand, registerPane } from '../../shell/workspace/extensions';
import { registerMode } from '../../shell/workspace/modeRegistry';
import { registerPageOverlay } from '../../viewer/overlays';
import texts from './comment.dict';
import { CommentsPane } from './CommentsPane';
import { CommentPanel } from './CommentPanel';
import { commentAnnotationIo, isLockedBytes } from './io';
import { installCommentKeyboard } from './keyboard';
import { CommentOverlay } from './overlay/CommentOverlay';
import { FileNotes } from './overlay/FileNotes';
import './comment.css';

/** Tools that leave links on pages active: no markup or drawing tool is selected. */
const NEUTRAL_TOOLS = new Set([null, 'select', 'hand']);

export const COMMENT_TOOLS = [
  { id: 'select' },
  ...['highlight', 'underline', 'strikethrough', 'squiggly', 'textBox', 'note', 'pencil', 'highlighterPen'].map((id) => ({ id, styled: true })),
  { id: 'eraser' },
  { id: 'shapes', styled: true },
  { id: 'stamp', styled: true },
  { id: 'sticker' },
  { id: 'measure', styled: true },
];

/** The active document's selected comment, if any. */
function selected(): { fileId: string; id: string } | null {
  const fileId = activeTab()?.fileId;
  const id = fileId ? getSession(fileId)?.selectedId : null;
  return fileId && id ? { fileId, id } : null;
}

let installed = false;

export function installComment(): void {
  if (installed) return;
  installed = true;
  registerAnnotationIo(commentAnnotationIo);
  registerMode({
    id: 'comment',
    order: 2,
    label: 'mode.comment',
    icon: 'comment',
    tools: COMMENT_TOOLS,
    defaultTool: 'select',
    inspector: { component: CommentPanel },
    linksActive: (tool) => NEUTRAL_TOOLS.has(tool),
    dictionary: texts,
    onDocumentReady: (tab) => {
      if (!tab.fileId) return;
      const fileId = tab.fileId;
      void ensureImported(fileId).then(() => {
        // Learn early whether the document can take comments, so the first one is not delayed.
        const s = getSession(fileId);
        if (s) void isLockedBytes(s.base);
      });
    },
  });
  registerPageOverlay({ id: 'comments', component: CommentOverlay, layer: 'aboveText' });
  registerPageOverlay({ id: 'comment-file-notes', component: FileNotes, layer: 'aboveText' });
  registerPane('comments', CommentsPane);
  const subscribe = (listener: () => void) => useSessionStore.subscribe(listener);
  provideCommand(
    'deleteSelection',
    () => {
      const sel = selected();
      if (sel) deleteAnnots(sel.fileId, [sel.id]);
    },
    { needsTab: true, keys: ['delete', 'backspace'], enabled: () => selected() !== null, subscribe },
  );
  provideCommand(
    'deselect',
    () => {
      const sel = selected();
      if (sel) selectAnnot(sel.fileId, null);
      return false;
    },
    { keys: ['escape'] },
  );
  installCommentKeyboard();
}
