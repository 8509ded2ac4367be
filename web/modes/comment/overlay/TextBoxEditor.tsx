import { useEffect, useRef, useState } from 'react';
import type { AnnotationRecord } from '../../../engine/annotations';
import { useT } from '../../../shell/i18n';
import { deleteAnnots, updateAnnot } from '../../../shell/session/session';
import { paragraphDirection, textBoxLines, UI_FONT } from './draw';
import { toViewBox, type Matrix } from './viewMath';

/**
 * Typing into a text box: a text area over the box, turned with the page. Leaving it stores the
 * text (the box keeps its top edge and grows or shrinks to the text); blank text deletes the box.
 */
export function TextBoxEditor({
  record,
  m,
  scale,
  rotation,
  fileId,
  onDone,
}: {
  record: Extract<AnnotationRecord, { kind: 'text' }>;
  m: Matrix;
  scale: number;
  rotation: number;
  fileId: string;
  onDone: () => void;
}) {
  const t = useT();
  const ref = useRef<HTMLTextAreaElement>(null);
  const [text, setText] = useState(record.contents ?? '');
  const done = useRef(false);
  const box = toViewBox(m, record.rect);
  const w = (record.rect[2] - record.rect[0]) * scale;
  const h = (record.rect[3] - record.rect[1]) * scale;
  const cx = (box.left + box.right) / 2;
  const cy = (box.top + box.bottom) / 2;
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.focus({ preventScroll: true });
    el.setSelectionRange(el.value.length, el.value.length);
  }, []);
  const leave = () => {
    if (done.current) return;
    done.current = true;
    const value = ref.current?.value ?? text;
    if (value.trim() === '') {
      deleteAnnots(fileId, [record.id]);
    } else if (value !== record.contents) {
      const size = record.fontSize;
      const lines = textBoxLines(value, record.rect[2] - record.rect[0] - 8, size).length;
      const height = Math.max(size * 1.6, lines * 1.2 * size + 8 + 2);
      updateAnnot(fileId, record.id, (r) => {
        const rr = r as unknown as Extract<AnnotationRecord, { kind: 'text' }>;
        return { ...rr, contents: value, rect: [rr.rect[0], rr.rect[3] - height, rr.rect[2], rr.rect[3]] } as never;
      });
    }
    onDone();
  };
  const dir = paragraphDirection(text) === 'rtl' ? 'rtl' : 'auto';
  return (
    <textarea
      ref={ref}
      className="cm-editor"
      dir={dir}
      value={text}
      aria-label={t('t.textBox')}
      onChange={(e) => setText(e.target.value)}
      onBlur={leave}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Escape') {
          e.preventDefault();
          ref.current?.blur();
        }
      }}
      style={{
        left: cx - w / 2,
        top: cy - h / 2,
        width: w,
        minHeight: h,
        transform: rotation ? `rotate(${rotation}deg)` : undefined,
        fontSize: record.fontSize * scale,
        lineHeight: 1.2,
        padding: 4 * scale,
        color: record.color,
        background: record.fill ?? 'rgb(255 255 255 / 0.85)',
        fontFamily: UI_FONT,
      }}
    />
  );
}
