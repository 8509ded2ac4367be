/** New records from the tools' gestures, styled by the tool's style. */
import { normalizeRect, quarterTurn, type AnnotationRecord, type MeasureMode, type Rect } from '../../engine/annotations';
import type { Lang } from '../../shell/i18n';
import { makeId } from '../../shell/ids';
import type { ToolStyle } from '../../shell/state/types';
import { stampLabel } from './catalog';
import commentTexts from './comment.dict';
import { formatDateTime } from './dates';
import { labelFor } from './measure';

export interface Author {
  name: string;
  now: number;
}

/** The comment author: the preference, or "pagora" when it is empty. */
export function authorName(preference: string | null | undefined): string {
  const name = (preference ?? '').trim();
  return name || 'pagora';
}

function common(page: number, style: Pick<ToolStyle, 'color' | 'opacity'>, author: Author) {
  return {
    id: makeId('an'),
    page,
    author: author.name,
    contents: '',
    created: author.now,
    modified: author.now,
    color: style.color,
    opacity: Math.min(1, Math.max(0.1, style.opacity)),
    replies: [],
  };
}

export type MarkupTool = 'highlight' | 'underline' | 'strikethrough' | 'squiggly';

export const MARKUP_TOOLS: ReadonlySet<string> = new Set(['highlight', 'underline', 'strikethrough', 'squiggly']);

const MARKUP_KIND = { highlight: 'highlight', underline: 'underline', strikethrough: 'strikeout', squiggly: 'squiggly' } as const;

/** A text-markup record with one quadrilateral per PDF rectangle (upper-left, upper-right, lower-left, lower-right). */
export function markupRecord(tool: MarkupTool, page: number, lines: readonly Rect[], style: ToolStyle, author: Author): AnnotationRecord {
  const quads = lines.flatMap((r) => [r[0], r[3], r[2], r[3], r[0], r[1], r[2], r[1]]);
  return { ...common(page, style, author), kind: MARKUP_KIND[tool], quads };
}

export function inkRecord(page: number, paths: number[][], style: ToolStyle, highlighter: boolean, author: Author): AnnotationRecord {
  return { ...common(page, style, author), kind: 'ink', paths, width: style.thickness, highlighter };
}

export function textBoxRecord(page: number, rect: Rect, style: ToolStyle, author: Author): AnnotationRecord {
  return { ...common(page, style, author), kind: 'text', rect: normalizeRect(rect), fontSize: style.fontSize, fill: style.fill, border: false };
}

/** The box a click places: 180 points wide, 2.2 font sizes high, hanging from the click. */
export function clickTextBox(x: number, y: number, fontSize: number): Rect {
  return [x, y - fontSize * 2.2, x + 180, y];
}

export function noteRecord(page: number, x: number, y: number, style: ToolStyle, author: Author): AnnotationRecord {
  return { ...common(page, style, author), kind: 'note', rect: [x, y - 22, x + 22, y] };
}

/** Medium date and short time with ordinary spaces (the standard font has no narrow ones). */
export function stampDate(ms: number, lang: Lang): string {
  return formatDateTime(ms, lang).replace(/[\u202F\u00A0]/g, ' ');
}

/** Where a stamp goes: the page's displayed rotation and its box in PDF space. */
export interface StampPlace {
  rotation: number;
  box: Rect;
}

const PAGE_MARGIN = 4;

/**
 * A stamp of `w` × `h` points as the user sees it, centred on the click: on a page shown turned by
 * 90 or 270 degrees its rectangle is turned too (the design stands upright in it), it shrinks to
 * fit a page smaller than itself (with a 4-point margin), and it is moved inside the page.
 */
export function placeUpright(x: number, y: number, w: number, h: number, place?: StampPlace): { rect: Rect; rotation?: number } {
  const turn = quarterTurn(place?.rotation);
  const across = turn === 90 || turn === 270;
  let pw = across ? h : w;
  let ph = across ? w : h;
  if (!place) return { rect: [x - pw / 2, y - ph / 2, x + pw / 2, y + ph / 2] };
  const [bx1, by1, bx2, by2] = normalizeRect(place.box);
  const k = Math.min(1, (bx2 - bx1 - 2 * PAGE_MARGIN) / pw, (by2 - by1 - 2 * PAGE_MARGIN) / ph);
  if (k > 0) {
    pw *= k;
    ph *= k;
  }
  const clamp = (v: number, lo: number, hi: number) => (lo > hi ? (lo + hi) / 2 : Math.min(hi, Math.max(lo, v)));
  const cx = clamp(x, bx1 + PAGE_MARGIN + pw / 2, bx2 - PAGE_MARGIN - pw / 2);
  const cy = clamp(y, by1 + PAGE_MARGIN + ph / 2, by2 - PAGE_MARGIN - ph / 2);
  const rect: Rect = [cx - pw / 2, cy - ph / 2, cx + pw / 2, cy + ph / 2];
  return turn ? { rect, rotation: turn } : { rect };
}

export function stampRecord(page: number, x: number, y: number, style: ToolStyle, author: Author, lang: Lang, place?: StampPlace): AnnotationRecord {
  const texts: Record<string, string | undefined> = commentTexts[lang];
  const { label } = stampLabel(style.stamp, (p) => texts[`stamp.${p.key}`] ?? p.label);
  // The date is isolated so that it reads the same whichever direction the line takes.
  const date = lang === 'ar' ? `\u2068${stampDate(author.now, lang)}\u2069` : stampDate(author.now, lang);
  const sub = style.stampDate ? `${author.name} · ${date}` : undefined;
  return {
    ...common(page, style, author),
    kind: 'stamp',
    ...placeUpright(x, y, 150, 48, place),
    stamp: sub ? { type: 'preset', label, sub } : { type: 'preset', label },
  };
}

export function stickerRecord(page: number, x: number, y: number, emoji: string, author: Author, place?: StampPlace): AnnotationRecord {
  return {
    ...common(page, { color: '#000000', opacity: 1 }, author),
    kind: 'stamp',
    ...placeUpright(x, y, 40, 40, place),
    stamp: { type: 'sticker', emoji },
  };
}

export type ShapeTool = 'rect' | 'ellipse' | 'line' | 'arrow' | 'polygon' | 'polyline';

/** A shape from a drag (two points) or from clicked vertices. */
export function shapeRecord(shape: ShapeTool, page: number, pts: number[], style: ToolStyle, author: Author): AnnotationRecord {
  const base = common(page, style, author);
  const width = style.thickness;
  switch (shape) {
    case 'rect':
    case 'ellipse':
      return { ...base, kind: shape, rect: normalizeRect(pts), width, fill: style.fill, dashed: style.dashed };
    case 'line':
    case 'arrow':
      return { ...base, kind: shape, points: pts.slice(0, 4), width, dashed: style.dashed };
    case 'polygon':
      return { ...base, kind: 'polygon', vertices: pts, width, fill: style.fill, dashed: style.dashed };
    default:
      return { ...base, kind: 'polyline', vertices: pts, width, fill: null, dashed: style.dashed };
  }
}

/** A measurement; on a page shown turned (`rotation`), its label stands upright for the user. */
export function measureRecord(page: number, mode: MeasureMode, vertices: number[], style: ToolStyle, author: Author, lang: Lang, rotation = 0): AnnotationRecord {
  const turn = quarterTurn(rotation);
  return {
    ...common(page, style, author),
    kind: 'measure',
    mode,
    vertices,
    width: style.thickness,
    label: labelFor(mode, vertices, style.measureUnit, style.measureScale, lang),
    ...(turn ? { rotation: turn } : {}),
  };
}

/** Fewest vertices a clicked shape needs: three for areas and polygons, two otherwise. */
export function minimumVertices(kind: string): number {
  return kind === 'polygon' || kind === 'area' ? 3 : 2;
}
