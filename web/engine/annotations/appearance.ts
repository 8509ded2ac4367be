/**
 * Appearance streams of annotation records: the content each record's form XObject draws, in PDF
 * space, so that every viewer shows the annotation exactly as it was drawn here. Text that
 * Helvetica encodes is written as text; anything else goes through the text rasteriser as a PNG.
 */
import { colorOperator, formatNumber as n } from '../writer/format';
import { annotationBounds, measureLabelPosition, quarterTurn, uprightFrame } from './geometry';
import type {
  AnnotationRecord,
  BoxShapeRecord,
  InkRecord,
  LineRecord,
  MarkupRecord,
  MeasureRecord,
  NoteRecord,
  PolyRecord,
  RasterText,
  Rect,
  StampRecord,
  TextBoxRecord,
  TextRasterizer,
} from './types';
import { keptDrawing } from './types';

/** Helvetica (bold false) and Helvetica-Bold as the writer embeds them. */
export interface AppearanceFonts {
  encodes(text: string, bold: boolean): boolean;
  /** Width of the text at the size, in points. */
  width(text: string, size: number, bold: boolean): number;
  /** The text as a hexadecimal string in the font's encoding ("<…>"). */
  hex(text: string, bold: boolean): string;
}

export interface Appearance {
  content: string;
  /** The stream's box; the record's bounds unless the drawing reaches further (a measurement's label). */
  bbox: Rect;
  /** G0 with the record's opacity (and multiply blending for highlights). */
  gs: { opacity: number; multiply: boolean } | null;
  /** F0: Helvetica or Helvetica-Bold. */
  font: 'regular' | 'bold' | null;
  /** Im0. */
  image: RasterText | Uint8Array | null;
}

const stroke = (hex: string) => colorOperator(hex, 'stroke');
const fill = (hex: string) => colorOperator(hex, 'fill');
const pt = (x: number, y: number) => `${n(x)} ${n(y)}`;

function dash(width: number): string {
  return `[${n(3 * width)} ${n(2 * width)}] 0 d`;
}

function quadOf(quads: readonly number[], i: number) {
  const [x1, y1, x2, y2, x3, y3, x4, y4] = quads.slice(i, i + 8);
  return { x1, y1, x2, y2, x3, y3, x4, y4 };
}

function markup(r: MarkupRecord): string[] {
  const ops: string[] = [];
  if (r.kind === 'highlight') {
    ops.push(fill(r.color));
    for (let i = 0; i + 7 < r.quads.length; i += 8) {
      const q = quadOf(r.quads, i);
      // Upper-left, upper-right, lower-right, lower-left.
      ops.push(`${pt(q.x1, q.y1)} m ${pt(q.x2, q.y2)} l ${pt(q.x4, q.y4)} l ${pt(q.x3, q.y3)} l h f`);
    }
    return ops;
  }
  ops.push(stroke(r.color), '1 J');
  for (let i = 0; i + 7 < r.quads.length; i += 8) {
    const q = quadOf(r.quads, i);
    const left = Math.min(q.x1, q.x3);
    const right = Math.max(q.x2, q.x4);
    const top = Math.max(q.y1, q.y2);
    const bottom = Math.min(q.y3, q.y4);
    const h = top - bottom;
    const lw = Math.max(0.5, 0.07 * h);
    if (r.kind === 'squiggly') {
      const step = Math.max(2, 0.18 * h);
      const base = bottom + lw;
      const path = [`${n(lw)} w ${pt(left, base)} m`];
      let up = true;
      for (let x = left + step; x <= right; x += step) {
        path.push(`${pt(x, base + (up ? 0.06 * h : -0.06 * h))} l`);
        up = !up;
      }
      path.push('S');
      ops.push(path.join(' '));
    } else {
      const y = r.kind === 'underline' ? bottom + lw : bottom + 0.48 * h;
      ops.push(`${n(lw)} w ${pt(left, y)} m ${pt(right, y)} l S`);
    }
  }
  return ops;
}

/** SVG path data of M, L, C and Z (as kept from a file) as PDF path operators. */
export function pathOperators(d: string): string {
  const ops: string[] = [];
  for (const [, command, args] of d.matchAll(/([MLCZ])([^MLCZ]*)/g)) {
    const values = args.trim() ? args.trim().split(/\s+/).map(Number) : [];
    if (!values.every(Number.isFinite)) continue;
    const operator = { M: 'm', L: 'l', C: 'c', Z: 'h' }[command as 'M' | 'L' | 'C' | 'Z'];
    ops.push([...values.map(n), operator].join(' '));
  }
  return ops.join(' ');
}

function ink(r: InkRecord): string[] {
  const ops = [stroke(r.color), `${n(r.width)} w 1 J 1 j`];
  const kept = keptDrawing(r);
  if (kept) return [...ops, `${pathOperators(kept)} S`];
  for (const p of r.paths) {
    if (p.length < 2) continue;
    if (p.length < 4) {
      ops.push(`${pt(p[0], p[1])} m ${pt(p[0] + 0.01, p[1])} l S`);
      continue;
    }
    const parts = [`${pt(p[0], p[1])} m`];
    for (let i = 2; i + 1 < p.length; i += 2) parts.push(`${pt(p[i], p[i + 1])} l`);
    parts.push('S');
    ops.push(parts.join(' '));
  }
  return ops;
}

/** The four Bézier arcs of an ellipse, starting at its right-most point. */
export function ellipsePath(cx: number, cy: number, rx: number, ry: number): string {
  const k = 0.5523;
  return [
    `${pt(cx + rx, cy)} m`,
    `${pt(cx + rx, cy + k * ry)} ${pt(cx + k * rx, cy + ry)} ${pt(cx, cy + ry)} c`,
    `${pt(cx - k * rx, cy + ry)} ${pt(cx - rx, cy + k * ry)} ${pt(cx - rx, cy)} c`,
    `${pt(cx - rx, cy - k * ry)} ${pt(cx - k * rx, cy - ry)} ${pt(cx, cy - ry)} c`,
    `${pt(cx + k * rx, cy - ry)} ${pt(cx + rx, cy - k * ry)} ${pt(cx + rx, cy)} c h`,
  ].join(' ');
}

/** Filled and stroked, filled, stroked, or (no fill, no width) nothing painted. */
function painting(filled: boolean, width: number): string {
  if (filled) return width > 0 ? 'B' : 'f';
  return width > 0 ? 'S' : 'n';
}

function boxShape(r: BoxShapeRecord): string[] {
  const [x1, y1, x2, y2] = r.rect;
  const w = r.width;
  const x = x1 + w / 2;
  const y = y1 + w / 2;
  const width = Math.max(0, x2 - x1 - w);
  const height = Math.max(0, y2 - y1 - w);
  const ops = [stroke(r.color)];
  if (r.fill) ops.push(fill(r.fill));
  ops.push(`${n(w)} w`);
  if (r.dashed) ops.push(dash(w));
  ops.push(r.kind === 'rect' ? `${n(x)} ${n(y)} ${n(width)} ${n(height)} re` : ellipsePath(x + width / 2, y + height / 2, width / 2, height / 2));
  ops.push(painting(!!r.fill, w));
  return ops;
}

/** The two ends of an arrow head at (x2, y2) pointing away from (x1, y1). */
export function arrowHead(x1: number, y1: number, x2: number, y2: number, width: number): [number, number, number, number] {
  const length = Math.max(8, 4 * width);
  const angle = Math.atan2(y2 - y1, x2 - x1);
  const a = angle - Math.PI / 7;
  const b = angle + Math.PI / 7;
  return [x2 - length * Math.cos(a), y2 - length * Math.sin(a), x2 - length * Math.cos(b), y2 - length * Math.sin(b)];
}

function line(r: LineRecord): string[] {
  const [x1, y1, x2, y2] = r.points;
  const ops = [stroke(r.color), `${n(r.width)} w 1 J 1 j`];
  if (r.dashed) ops.push(dash(r.width));
  ops.push(`${pt(x1, y1)} m ${pt(x2, y2)} l S`);
  if (r.kind === 'arrow') {
    const [ax, ay, bx, by] = arrowHead(x1, y1, x2, y2, r.width);
    ops.push('[] 0 d', `${pt(ax, ay)} m ${pt(x2, y2)} l ${pt(bx, by)} l S`);
  }
  return ops;
}

function polyPath(vertices: readonly number[], closed: boolean): string {
  const parts = [`${pt(vertices[0], vertices[1])} m`];
  for (let i = 2; i + 1 < vertices.length; i += 2) parts.push(`${pt(vertices[i], vertices[i + 1])} l`);
  if (closed) parts.push('h');
  return parts.join(' ');
}

function poly(r: PolyRecord): string[] {
  if (r.vertices.length < 2) return [];
  const filled = r.kind === 'polygon' && !!r.fill;
  const ops = [stroke(r.color)];
  if (filled) ops.push(fill(r.fill!));
  ops.push(`${n(r.width)} w 1 J 1 j`);
  if (r.dashed) ops.push(dash(r.width));
  ops.push(polyPath(r.vertices, r.kind === 'polygon'), filled ? 'B' : 'S');
  return ops;
}

function note(r: NoteRecord): string[] {
  const [x1, y1, x2, y2] = r.rect;
  const w = x2 - x1;
  const h = y2 - y1;
  const x = x1;
  const y = y1;
  const ops = [
    fill(r.color),
    '0.2 0.2 0.2 RG 0.6 w',
    `${n(x + 1)} ${n(y + 0.25 * h)} ${n(w - 2)} ${n(0.72 * h)} re B`,
    `${pt(x + 0.25 * w, y + 0.26 * h)} m ${pt(x + 0.2 * w, y + 1)} l ${pt(x + 0.48 * w, y + 0.26 * h)} l h B`,
    '1 1 1 RG 1 w',
  ];
  for (const f of [0.75, 0.6, 0.45]) ops.push(`${pt(x + 0.2 * w, y + f * h)} m ${pt(x + 0.8 * w, y + f * h)} l`);
  ops.push('S');
  return ops;
}

/** Paragraphs wrapped word by word at `maxWidth` by the given measure. */
export function wrapText(text: string, maxWidth: number, measure: (s: string) => number): string[] {
  const lines: string[] = [];
  for (const paragraph of text.split(/\r\n|\r|\n/)) {
    const words = paragraph.split(' ');
    let current = '';
    for (const word of words) {
      const candidate = current === '' ? word : `${current} ${word}`;
      if (current !== '' && measure(candidate) > maxWidth) {
        lines.push(current);
        current = word;
      } else {
        current = candidate;
      }
    }
    lines.push(current);
  }
  return lines;
}

interface Built {
  ops: string[];
  font?: 'regular' | 'bold';
  image?: RasterText | Uint8Array;
  bbox?: Rect;
}

async function textBox(r: TextBoxRecord, fonts: AppearanceFonts, raster: TextRasterizer | null): Promise<Built> {
  const [x1, y1, x2, y2] = r.rect;
  const w = x2 - x1;
  const h = y2 - y1;
  const ops: string[] = [];
  if (r.fill) ops.push(fill(r.fill), `${n(x1)} ${n(y1)} ${n(w)} ${n(h)} re f`);
  if (r.border) ops.push(stroke(r.color), `1 w ${n(x1 + 0.5)} ${n(y1 + 0.5)} ${n(w - 1)} ${n(h - 1)} re S`);
  const text = r.contents ?? '';
  if (text.trim() === '') return { ops };
  const size = r.fontSize;
  if (fonts.encodes(text.replace(/\r\n|\r|\n/g, ' '), false)) {
    const lines = wrapText(text, w - 8, (s) => fonts.width(s, size, false));
    const parts = ['BT', fill(r.color), `/F0 ${n(size)} Tf`];
    let baseline = y2 - 4 - 0.85 * size;
    for (const l of lines) {
      if (baseline < y1) break;
      if (l !== '') parts.push(`1 0 0 1 ${n(x1 + 4)} ${n(baseline)} Tm ${fonts.hex(l, false)} Tj`);
      baseline -= 1.2 * size;
    }
    parts.push('ET');
    return { ops: [...ops, ...parts], font: 'regular' };
  }
  const image = raster ? await raster(text, size, r.color, false, w - 8, 'left') : null;
  if (!image || image.width <= 0 || image.height <= 0) return { ops };
  const k = Math.min(1, (w - 8) / image.width, (h - 8) / image.height);
  const iw = image.width * k;
  const ih = image.height * k;
  ops.push(`q ${n(iw)} 0 0 ${n(ih)} ${n(x1 + 4)} ${n(y2 - 4 - ih)} cm /Im0 Do Q`);
  return { ops, image };
}

function placeImage(rect: Rect, rotation?: number): string {
  return `q ${uprightFrame(rect, rotation, 1, 1).map(n).join(' ')} cm /Im0 Do Q`;
}

function decodeBase64(text: string): Uint8Array | null {
  try {
    const raw = atob(text);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
    return out;
  } catch {
    return null;
  }
}

async function stamp(r: StampRecord, fonts: AppearanceFonts, raster: TextRasterizer | null): Promise<Built | null> {
  const rect = r.rect;
  const s = r.stamp;
  if (s.type === 'image') {
    const png = decodeBase64(s.png);
    return png ? { ops: [placeImage(rect, r.rotation)], image: png } : null;
  }
  if (s.type === 'sticker') {
    const image = raster ? await raster(s.emoji, 96, '#000000', false, null, 'left') : null;
    return image ? { ops: [placeImage(rect, r.rotation)], image } : null;
  }
  const ops = [
    `q ${uprightFrame(rect, r.rotation, 150, 48).map(n).join(' ')} cm`,
    stroke(r.color),
    '2.5 w 2 2 146 44 re S',
    '0.8 w 6 6 138 36 re S',
  ];
  const label = s.label.toUpperCase();
  const sub = s.sub ?? '';
  let built: Built;
  if (fonts.encodes(label, true) && fonts.encodes(sub, true)) {
    const size = Math.min(20, 128 / Math.max(0.000001, fonts.width(label, 1, true)));
    const labelWidth = fonts.width(label, size, true);
    const parts = ['BT', fill(r.color), `/F0 ${n(size)} Tf 1 0 0 1 ${n((150 - labelWidth) / 2)} ${sub ? 22 : 17} Tm ${fonts.hex(label, true)} Tj`];
    if (sub) parts.push(`/F0 7 Tf 1 0 0 1 ${n((150 - fonts.width(sub, 7, true)) / 2)} 11 Tm ${fonts.hex(sub, true)} Tj`);
    parts.push('ET');
    built = { ops: [...ops, ...parts], font: 'bold' };
  } else {
    const image = raster ? await raster(sub ? `${label}\n${sub}` : label, 18, r.color, true, null, 'center') : null;
    if (image && image.width > 0 && image.height > 0) {
      const k = Math.min(128 / image.width, 34 / image.height);
      const iw = image.width * k;
      const ih = image.height * k;
      ops.push(`q ${n(iw)} 0 0 ${n(ih)} ${n((150 - iw) / 2)} ${n((48 - ih) / 2)} cm /Im0 Do Q`);
      built = { ops, image };
    } else {
      built = { ops };
    }
  }
  built.ops.push('Q');
  return built;
}

function measure(r: MeasureRecord, fonts: AppearanceFonts): Built {
  const v = r.vertices;
  if (v.length < 4) return { ops: [] };
  const ops = [stroke(r.color), `${n(r.width)} w 1 J 1 j`];
  if (r.mode === 'area') ops.push(fill(r.color), `${polyPath(v, true)} S`);
  else ops.push(`${polyPath(v, false)} S`);
  if (r.mode === 'distance') {
    const [x1, y1, x2, y2] = v;
    const len = Math.hypot(x2 - x1, y2 - y1) || 1;
    // Unit normal to the segment.
    const nx = -(y2 - y1) / len;
    const ny = (x2 - x1) / len;
    for (const [x, y] of [
      [x1, y1],
      [x2, y2],
    ])
      ops.push(`${pt(x - 5 * nx, y - 5 * ny)} m ${pt(x + 5 * nx, y + 5 * ny)} l S`);
  }
  const built: Built = { ops };
  if (r.label && fonts.encodes(r.label, false)) {
    const [x, y] = measureLabelPosition(r.mode, v);
    const a = fonts.width(r.label, 9, false);
    const turn = quarterTurn(r.rotation);
    if (turn === 0) {
      ops.push(`1 1 1 rg ${n(x - a / 2 - 3)} ${n(y - 3)} ${n(a + 6)} 14 re f`);
      ops.push(`BT ${fill(r.color)} /F0 9 Tf 1 0 0 1 ${n(x - a / 2)} ${n(y)} Tm ${fonts.hex(r.label, false)} Tj ET`);
    } else {
      // On a page shown turned, the label is turned back about its anchor so it reads upright.
      const c = Math.round(Math.cos((turn * Math.PI) / 180));
      const sn = Math.round(Math.sin((turn * Math.PI) / 180));
      ops.push(`q ${c} ${sn} ${-sn} ${c} ${n(x)} ${n(y)} cm`);
      ops.push(`1 1 1 rg ${n(-a / 2 - 3)} -3 ${n(a + 6)} 14 re f`);
      ops.push(`BT ${fill(r.color)} /F0 9 Tf 1 0 0 1 ${n(-a / 2)} 0 Tm ${fonts.hex(r.label, false)} Tj ET Q`);
    }
    built.font = 'regular';
    // The label may be wider than a short measurement: the box grows so the label is not clipped.
    const half = turn === 90 || turn === 270 ? [16, a / 2 + 4] : [a / 2 + 4, 16];
    built.bbox = union(annotationBounds(r), turn === 0 ? [x - a / 2 - 4, y - 4, x + a / 2 + 4, y + 12] : [x - half[0], y - half[1], x + half[0], y + half[1]]);
  }
  return built;
}

function union(a: Rect, b: Rect): Rect {
  return [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[2], b[2]), Math.max(a[3], b[3])];
}

/** Whether the record's stream begins with "/G0 gs" (notes and stickers do not). */
function usesGs(r: AnnotationRecord): boolean {
  if (r.kind === 'note') return false;
  if (r.kind === 'stamp' && r.stamp.type === 'sticker') return false;
  return true;
}

/** The record's appearance, or null when none could be made (a sticker without a rasteriser). */
export async function buildAppearance(
  record: AnnotationRecord,
  fonts: AppearanceFonts,
  raster: TextRasterizer | null,
): Promise<Appearance | null> {
  let built: Built | null;
  switch (record.kind) {
    case 'highlight':
    case 'underline':
    case 'strikeout':
    case 'squiggly':
      built = { ops: markup(record) };
      break;
    case 'ink':
      built = { ops: ink(record) };
      break;
    case 'rect':
    case 'ellipse':
      built = { ops: boxShape(record) };
      break;
    case 'line':
    case 'arrow':
      built = { ops: line(record) };
      break;
    case 'polygon':
    case 'polyline':
      built = { ops: poly(record) };
      break;
    case 'note':
      built = { ops: note(record) };
      break;
    case 'text':
      built = await textBox(record, fonts, raster);
      break;
    case 'stamp':
      built = await stamp(record, fonts, raster);
      break;
    case 'measure':
      built = measure(record, fonts);
      break;
    default:
      built = null;
  }
  if (!built) return null;
  const gs = usesGs(record);
  const multiply = record.kind === 'highlight' || (record.kind === 'ink' && record.highlighter);
  return {
    content: [...(gs ? ['/G0 gs'] : []), ...built.ops].join('\n'),
    bbox: built.bbox ?? annotationBounds(record),
    gs: gs ? { opacity: record.opacity, multiply } : null,
    font: built.font ?? null,
    image: built.image ?? null,
  };
}
