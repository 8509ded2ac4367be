/**
 * The text field over a line being edited (or over the point where new text goes). Enter writes
 * the text, Shift+Enter breaks the line, leaving the field writes it too; Escape cancels: the page
 * keeps what it had and what was typed is dropped. Input methods compose as in any text field:
 * Enter or Escape while a composition is open belongs to the composition.
 */
import { useEffect, useLayoutEffect, useRef, type CSSProperties } from 'react';
import { textDirection } from '../../engine/text';
import type { OverlayViewport } from '../../viewer/overlays';
import { addText, commitLineText, type EditTarget } from './actions';
import { toView, type ViewRect } from './geometry';
import { setEditState, type TextEditor } from './state';

interface Props {
  tabId: string;
  editor: TextEditor;
  target: EditTarget;
  viewport: OverlayViewport;
  scale: number;
  /** Direction new text is written in on the page (degrees). */
  rotation: number;
  newStyle: { fontSize: number; color: string };
}

export function TextEditorField({ tabId, editor, target, viewport, scale, rotation, newStyle }: Props) {
  const field = useRef<HTMLTextAreaElement>(null);
  const done = useRef(false);
  const line = editor.line;
  const size = line ? line.fontSize : newStyle.fontSize;
  let rect: ViewRect;
  if (line) {
    const [l, b, r, t] = line.bounds;
    rect = toView(viewport, [l - 3, b - 3, r + 3, t + 3]);
  } else {
    const [x, y] = viewport.convertToViewportPoint(editor.at[0], editor.at[1]);
    rect = [x, y, x + 260 * scale, y + 1.4 * size * scale];
  }
  const minWidth = Math.max(rect[2] - rect[0], 120 * scale);
  const minHeight = Math.max(rect[3] - rect[1], 1.6 * size * scale);

  /** Grows the field with its content; right-to-left text grows to the left, as it is written. */
  const fit = () => {
    const el = field.current;
    if (!el) return;
    el.style.width = `${minWidth}px`;
    el.style.height = `${minHeight}px`;
    const width = Math.max(minWidth, el.scrollWidth + 2);
    el.style.width = `${width}px`;
    el.style.height = `${Math.max(minHeight, el.scrollHeight)}px`;
    el.style.left = `${textDirection(el.value) === 'rtl' ? rect[0] + minWidth - width : rect[0]}px`;
  };

  useLayoutEffect(fit);
  useEffect(() => {
    const el = field.current;
    if (!el) return;
    el.focus({ preventScroll: true });
    el.setSelectionRange(el.value.length, el.value.length);
  }, []);

  /** Leaves editing without writing anything (the blur that follows is then a no-op). */
  const cancel = () => {
    if (done.current) return;
    done.current = true;
    setEditState(tabId, { editor: null });
  };

  const commit = () => {
    if (done.current) return;
    done.current = true;
    const text = field.current?.value ?? editor.text;
    setEditState(tabId, { editor: null });
    if (line) void commitLineText(target, editor.page, line, editor.bytes, text);
    else if (text.trim()) void addText(target, editor.page, editor.at, rotation, text, newStyle);
  };

  const style: CSSProperties = {
    left: rect[0],
    top: rect[1],
    width: minWidth,
    height: minHeight,
    fontSize: size * scale,
    fontWeight: line?.bold ? 700 : 400,
    fontStyle: line?.italic ? 'italic' : 'normal',
    color: line ? line.color : newStyle.color,
  };

  return (
    <textarea
      ref={field}
      className="ed-editor"
      data-testid="edit-text-field"
      dir="auto"
      rows={1}
      wrap="off"
      spellCheck={false}
      style={style}
      defaultValue={editor.text}
      onPointerDown={(e) => e.stopPropagation()}
      onChange={(e) => {
        setEditState(tabId, { editor: { ...editor, text: e.target.value } });
        fit();
      }}
      onKeyDown={(e) => {
        // Keys typed here are the field's (arrows must not turn pages); shortcuts with Ctrl or
        // Command still reach the window (saving while typing).
        if (!e.ctrlKey && !e.metaKey) e.stopPropagation();
        if (e.nativeEvent.isComposing || e.keyCode === 229) return;
        if (e.key === 'Escape') {
          e.preventDefault();
          cancel();
        } else if (e.key === 'Enter' && !e.shiftKey) {
          e.preventDefault();
          commit();
        }
      }}
      onBlur={commit}
    />
  );
}
