/**
 * Records as stored (drafts, other parts of the program, older versions) are checked before they
 * are drawn or written: a record without the geometry of its kind is left out, missing style
 * fields take their defaults. The same stored object always gives the same record.
 */
import type { AnnotationRecord } from './types';

const KINDS = new Set(['highlight', 'underline', 'strikeout', 'squiggly', 'ink', 'rect', 'ellipse', 'line', 'arrow', 'polygon', 'polyline', 'note', 'text', 'stamp', 'measure']);

const numbers = (v: unknown, min: number, multiple = 2): v is number[] =>
  Array.isArray(v) && v.length >= min && v.length % multiple === 0 && v.every((x) => typeof x === 'number' && Number.isFinite(x));

const num = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const str = (v: unknown, fallback: string) => (typeof v === 'string' ? v : fallback);
const color = (v: unknown, fallback: string) => (typeof v === 'string' && /^#[0-9A-Fa-f]{6}$/.test(v) ? v.toUpperCase() : fallback);

function geometryOk(r: Record<string, unknown>): boolean {
  switch (r.kind) {
    case 'highlight':
    case 'underline':
    case 'strikeout':
    case 'squiggly':
      return numbers(r.quads, 8, 8);
    case 'ink':
      return Array.isArray(r.paths) && r.paths.length > 0 && r.paths.every((p) => numbers(p, 2));
    case 'line':
    case 'arrow':
      return numbers(r.points, 4);
    case 'polygon':
    case 'polyline':
    case 'measure':
      return numbers(r.vertices, 4);
    case 'stamp': {
      const s = r.stamp as Record<string, unknown> | null | undefined;
      const stampOk =
        !!s &&
        ((s.type === 'preset' && typeof s.label === 'string') ||
          (s.type === 'sticker' && typeof s.emoji === 'string') ||
          (s.type === 'image' && typeof s.png === 'string'));
      return stampOk && numbers(r.rect, 4, 4);
    }
    default:
      return numbers(r.rect, 4, 4);
  }
}

function complete(r: Record<string, unknown>): AnnotationRecord {
  const now = Date.now();
  const created = num(r.created, now);
  const out: Record<string, unknown> = {
    ...r,
    author: str(r.author, ''),
    contents: str(r.contents, ''),
    created,
    modified: num(r.modified, created),
    color: color(r.color, '#FFD60A'),
    opacity: Math.min(1, Math.max(0.1, num(r.opacity, 1))),
    replies: Array.isArray(r.replies)
      ? (r.replies as Array<Record<string, unknown>>)
          .filter((x) => x && typeof x === 'object')
          .map((x, i) => ({ id: str(x.id, `re_${i}`), author: str(x.author, ''), contents: str(x.contents, ''), created: num(x.created, created) }))
      : [],
  };
  if ('width' in r || ['ink', 'rect', 'ellipse', 'line', 'arrow', 'polygon', 'polyline', 'measure'].includes(r.kind as string)) out.width = Math.max(0, num(r.width, 1));
  if (r.kind === 'rect' || r.kind === 'ellipse' || r.kind === 'polygon' || r.kind === 'text') out.fill = typeof r.fill === 'string' ? color(r.fill, '#FFFFFF') : null;
  if (r.kind === 'polyline') out.fill = null;
  if (['rect', 'ellipse', 'line', 'arrow', 'polygon', 'polyline'].includes(r.kind as string)) out.dashed = r.dashed === true;
  if (r.kind === 'ink') out.highlighter = r.highlighter === true;
  if (r.kind === 'text') {
    out.fontSize = Math.min(200, Math.max(1, num(r.fontSize, 12)));
    out.border = r.border === true;
  }
  if (r.kind === 'measure') {
    out.mode = r.mode === 'perimeter' || r.mode === 'area' ? r.mode : 'distance';
    out.label = str(r.label, '');
  }
  return out as unknown as AnnotationRecord;
}

const checked = new WeakMap<object, AnnotationRecord | null>();

/** The record a stored object stands for, or null when it cannot be drawn or written. */
export function usableRecord(value: unknown): AnnotationRecord | null {
  if (!value || typeof value !== 'object') return null;
  const known = checked.get(value);
  if (known !== undefined) return known;
  const r = value as Record<string, unknown>;
  const ok = typeof r.id === 'string' && Number.isInteger(r.page) && (r.page as number) >= 1 && KINDS.has(r.kind as string) && geometryOk(r);
  const record = ok ? complete(r) : null;
  checked.set(value, record);
  return record;
}

/** The usable records of a stored list, in order. */
export function usableRecords(list: readonly unknown[]): AnnotationRecord[] {
  const out: AnnotationRecord[] = [];
  for (const v of list) {
    const r = usableRecord(v);
    if (r) out.push(r);
  }
  return out;
}
