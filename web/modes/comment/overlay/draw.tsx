/**
 * Drawing records on the page overlay, in PDF space (the group around them maps PDF space to the
 * view). The PDF appearance is generated separately by the write; this is the view side, kept
 * close to it: text boxes and stamps are laid out in the page's own orientation and turn with it.
 */
import { memo, type ReactElement } from 'react';
import { isRtl } from '../rasterize';
import { arrowHead, keptDrawing, measureLabelPosition, quarterTurn, uprightFrame, wrapText, type AnnotationRecord, type MarkupRecord, type Rect } from '../../../engine/annotations';

export const UI_FONT = 'Inter, "IBM Plex Sans Arabic", "Noto Color Emoji", sans-serif';

let measureCtx: CanvasRenderingContext2D | null | undefined;

/** Width of the text in the interface font, in units of the size. */
export function textWidth(text: string, size: number, bold = false): number {
  if (measureCtx === undefined) measureCtx = typeof document !== 'undefined' ? document.createElement('canvas').getContext('2d') : null;
  if (!measureCtx) return text.length * size * 0.55;
  measureCtx.font = `${bold ? 700 : 400} ${size}px ${UI_FONT}`;
  return measureCtx.measureText(text).width;
}

/** "rtl" when the paragraph's first strong character is Hebrew or Arabic. */
export function paragraphDirection(text: string): 'rtl' | 'ltr' {
  const m = /[A-Za-z\u00C0-\u024F\u0370-\u03FF\u0400-\u04FF]|[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/.exec(text);
  return m && /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/.test(m[0]) ? 'rtl' : 'ltr';
}

/** Lines of a text box: its paragraphs wrapped at the box's inner width. */
export function textBoxLines(text: string, innerWidth: number, size: number): string[] {
  return wrapText(text, innerWidth, (s) => textWidth(s, size));
}

const points = (list: readonly number[]) => {
  const out: string[] = [];
  for (let i = 0; i + 1 < list.length; i += 2) out.push(`${list[i]},${list[i + 1]}`);
  return out.join(' ');
};

/** A local frame with its origin at the rectangle's top left and y growing downwards. */
const downFrame = (r: Rect) => `matrix(1 0 0 -1 ${r[0]} ${r[3]})`;

/**
 * A design of `w` × `h` units drawn top down (as SVG draws) onto the rectangle, standing upright on a
 * page shown turned by `rotation` degrees, as the written appearance stands.
 */
function uprightDownFrame(rect: Rect, rotation: number | undefined, w: number, h: number): string {
  const [a, b, c, d, e, f] = uprightFrame(rect, rotation, w, h);
  return `matrix(${a} ${b} ${-c} ${-d} ${e + h * c} ${f + h * d})`;
}

function Markup({ r }: { r: MarkupRecord }) {
  const quads: ReactElement[] = [];
  for (let i = 0; i + 7 < r.quads.length; i += 8) {
    const [x1, y1, x2, y2, x3, y3, x4, y4] = r.quads.slice(i, i + 8);
    if (r.kind === 'highlight') {
      quads.push(<polygon key={i} points={points([x1, y1, x2, y2, x4, y4, x3, y3])} />);
      continue;
    }
    const left = Math.min(x1, x3);
    const right = Math.max(x2, x4);
    const top = Math.max(y1, y2);
    const bottom = Math.min(y3, y4);
    const h = top - bottom;
    const w = Math.max(0.6, 0.07 * h);
    if (r.kind === 'squiggly') {
      const step = Math.max(2, 0.18 * h);
      const base = bottom + w;
      const zig = [left, base];
      let up = true;
      for (let x = left + step; x <= right; x += step) {
        zig.push(x, base + (up ? 0.06 * h : -0.06 * h));
        up = !up;
      }
      quads.push(<polyline key={i} points={points(zig)} strokeWidth={w} fill="none" />);
    } else {
      const y = r.kind === 'underline' ? bottom + w : bottom + 0.48 * h;
      quads.push(<line key={i} x1={left} y1={y} x2={right} y2={y} strokeWidth={w} />);
    }
  }
  return r.kind === 'highlight' ? (
    <g fill={r.color} opacity={r.opacity} className="cm-multiply">
      {quads}
    </g>
  ) : (
    <g stroke={r.color} opacity={r.opacity} strokeLinecap="round" fill="none">
      {quads}
    </g>
  );
}

function dashOf(width: number, dashed: boolean): string | undefined {
  return dashed ? `${3 * width} ${2 * width}` : undefined;
}

function StampArt({ r }: { r: Extract<AnnotationRecord, { kind: 'stamp' }> }) {
  const turn = quarterTurn(r.rotation);
  // The picture's own width and height: across the rectangle when it stands turned.
  const across = turn === 90 || turn === 270;
  const w = across ? r.rect[3] - r.rect[1] : r.rect[2] - r.rect[0];
  const h = across ? r.rect[2] - r.rect[0] : r.rect[3] - r.rect[1];
  const frame = uprightDownFrame(r.rect, turn, w, h);
  const s = r.stamp;
  if (s.type === 'image') {
    return (
      <g transform={frame} opacity={r.opacity}>
        <image href={`data:image/png;base64,${s.png}`} x={0} y={0} width={w} height={h} preserveAspectRatio="none" />
      </g>
    );
  }
  if (s.type === 'sticker') {
    return (
      <g transform={frame}>
        <text x={w / 2} y={h / 2} fontSize={Math.min(w, h) * 0.8} textAnchor="middle" dominantBaseline="central" fontFamily={UI_FONT}>
          {s.emoji}
        </text>
      </g>
    );
  }
  const label = s.label.toUpperCase();
  const labelWidth = textWidth(label, 18, true);
  return (
    <g transform={uprightDownFrame(r.rect, turn, 150, 48)} opacity={r.opacity}>
      <rect x={2} y={2} width={146} height={44} rx={6} fill="none" stroke={r.color} strokeWidth={2.5} />
      <rect x={6} y={6} width={138} height={36} rx={3} fill="none" stroke={r.color} strokeWidth={0.8} />
      <text
        x={75}
        y={s.sub ? 24 : 29}
        textAnchor="middle"
        fontWeight={700}
        fontSize={18}
        fill={r.color}
        fontFamily={UI_FONT}
        textLength={labelWidth > 128 ? 128 : undefined}
        lengthAdjust="spacingAndGlyphs"
      >
        {label}
      </text>
      {s.sub && (
        <text x={75} y={37} textAnchor="middle" fontSize={7} fill={r.color} fontFamily={UI_FONT} direction={isRtl(s.sub) ? 'rtl' : 'ltr'}>
          {s.sub}
        </text>
      )}
    </g>
  );
}

export function TextBoxArt({ r, editing }: { r: Extract<AnnotationRecord, { kind: 'text' }>; editing?: boolean }) {
  const [x1, y1, x2, y2] = r.rect;
  const w = x2 - x1;
  const h = y2 - y1;
  const size = r.fontSize;
  const lines = editing ? [] : textBoxLines(r.contents ?? '', w - 8, size);
  return (
    <g transform={downFrame(r.rect)} opacity={r.opacity}>
      <rect x={0} y={0} width={w} height={h} fill={r.fill ?? 'transparent'} stroke={r.border ? r.color : 'none'} strokeWidth={1} />
      <svg x={0} y={0} width={w} height={h} overflow="hidden">
        {lines.map((line, i) => {
          const rtl = paragraphDirection(line) === 'rtl';
          return (
            <text
              key={i}
              x={rtl ? w - 4 : 4}
              y={4 + 0.85 * size + i * 1.2 * size}
              fontSize={size}
              fill={r.color}
              fontFamily={UI_FONT}
              direction={rtl ? 'rtl' : 'ltr'}
              textAnchor="start"
              xmlSpace="preserve"
            >
              {line}
            </text>
          );
        })}
      </svg>
    </g>
  );
}

function MeasureArt({ r }: { r: Extract<AnnotationRecord, { kind: 'measure' }> }) {
  const v = r.vertices;
  const [lx, ly] = measureLabelPosition(r.mode, v);
  const labelWidth = textWidth(r.label, 9) + 8;
  const ticks: ReactElement[] = [];
  if (r.mode === 'distance' && v.length >= 4) {
    const len = Math.hypot(v[2] - v[0], v[3] - v[1]) || 1;
    const nx = -(v[3] - v[1]) / len;
    const ny = (v[2] - v[0]) / len;
    for (const [x, y] of [
      [v[0], v[1]],
      [v[2], v[3]],
    ])
      ticks.push(<line key={`${x},${y}`} x1={x - 5 * nx} y1={y - 5 * ny} x2={x + 5 * nx} y2={y + 5 * ny} />);
  }
  return (
    <g opacity={r.opacity}>
      <g stroke={r.color} strokeWidth={r.width} strokeLinecap="round" strokeLinejoin="round">
        {r.mode === 'area' ? (
          <polygon points={points(v)} fill={r.color} fillOpacity={0.12} />
        ) : (
          <polyline points={points(v)} fill="none" />
        )}
        {ticks}
      </g>
      {r.label && (
        <g transform={`translate(${lx} ${ly}) rotate(${quarterTurn(r.rotation)}) scale(1 -1)`}>
          <rect x={-labelWidth / 2} y={-12} width={labelWidth} height={15} rx={3} fill="#FFFFFF" stroke={r.color} strokeWidth={0.75} />
          <text x={0} y={0} fontSize={9} textAnchor="middle" fill={r.color} fontFamily={UI_FONT} style={{ fontVariantNumeric: 'tabular-nums' }}>
            {r.label}
          </text>
        </g>
      )}
    </g>
  );
}

export function NoteIcon({ rect, color }: { rect: Rect; color: string }) {
  const [x, y, x2, y2] = rect;
  const w = x2 - x;
  const h = y2 - y;
  return (
    <g>
      <rect x={x + 1} y={y + 0.25 * h} width={w - 2} height={0.72 * h} rx={1.5} fill={color} stroke="#333333" strokeWidth={0.6} />
      <polygon points={points([x + 0.25 * w, y + 0.26 * h, x + 0.2 * w, y + 1, x + 0.48 * w, y + 0.26 * h])} fill={color} stroke="#333333" strokeWidth={0.6} />
      <g stroke="#FFFFFF" strokeWidth={1}>
        {[0.75, 0.6, 0.45].map((f) => (
          <line key={f} x1={x + 0.2 * w} y1={y + f * h} x2={x + 0.8 * w} y2={y + f * h} />
        ))}
      </g>
    </g>
  );
}

/** One record, drawn in PDF space. */
export const RecordShape = memo(function RecordShape({ record: r }: { record: AnnotationRecord }) {
  let body: ReactElement | null = null;
  switch (r.kind) {
    case 'highlight':
    case 'underline':
    case 'strikeout':
    case 'squiggly':
      body = <Markup r={r} />;
      break;
    case 'ink':
      body = (
        <g
          stroke={r.color}
          strokeWidth={r.width}
          strokeLinecap="round"
          strokeLinejoin="round"
          fill="none"
          opacity={r.opacity}
          className={r.highlighter ? 'cm-multiply' : undefined}
        >
          {keptDrawing(r) ? (
            <path d={keptDrawing(r)!} />
          ) : (
            r.paths.map((p, i) =>
              p.length < 4 ? <line key={i} x1={p[0]} y1={p[1]} x2={p[0] + 0.01} y2={p[1]} /> : <polyline key={i} points={points(p)} />,
            )
          )}
        </g>
      );
      break;
    case 'rect':
    case 'ellipse': {
      const [x1, y1, x2, y2] = r.rect;
      const inset = r.width / 2;
      const w = Math.max(0, x2 - x1 - r.width);
      const h = Math.max(0, y2 - y1 - r.width);
      const common = {
        fill: r.fill ?? 'none',
        stroke: r.width > 0 ? r.color : 'none',
        strokeWidth: r.width,
        strokeDasharray: dashOf(r.width, r.dashed),
        opacity: r.opacity,
      };
      body =
        r.kind === 'rect' ? (
          <rect x={x1 + inset} y={y1 + inset} width={w} height={h} {...common} />
        ) : (
          <ellipse cx={x1 + inset + w / 2} cy={y1 + inset + h / 2} rx={w / 2} ry={h / 2} {...common} />
        );
      break;
    }
    case 'line':
    case 'arrow': {
      const [x1, y1, x2, y2] = r.points;
      const head = r.kind === 'arrow' ? arrowHead(x1, y1, x2, y2, r.width) : null;
      body = (
        <g stroke={r.color} strokeWidth={r.width} strokeLinecap="round" strokeLinejoin="round" fill="none" opacity={r.opacity}>
          <line x1={x1} y1={y1} x2={x2} y2={y2} strokeDasharray={dashOf(r.width, r.dashed)} />
          {head && <polyline points={points([head[0], head[1], x2, y2, head[2], head[3]])} />}
        </g>
      );
      break;
    }
    case 'polygon':
    case 'polyline': {
      const common = {
        points: points(r.vertices),
        stroke: r.color,
        strokeWidth: r.width,
        strokeLinecap: 'round' as const,
        strokeLinejoin: 'round' as const,
        strokeDasharray: dashOf(r.width, r.dashed),
        opacity: r.opacity,
      };
      body = r.kind === 'polygon' ? <polygon {...common} fill={r.fill ?? 'none'} /> : <polyline {...common} fill="none" />;
      break;
    }
    case 'note':
      body = (
        <g>
          <title>{r.contents}</title>
          <NoteIcon rect={r.rect} color={r.color} />
        </g>
      );
      break;
    case 'text':
      body = <TextBoxArt r={r} />;
      break;
    case 'stamp':
      body = <StampArt r={r} />;
      break;
    case 'measure':
      body = <MeasureArt r={r} />;
      break;
  }
  return (
    <g className="cm-rec" data-annot-id={r.id} data-kind={r.kind}>
      {body}
    </g>
  );
});

/** The page's records in list order (later ones on top). */
export const RecordsLayer = memo(function RecordsLayer({ records }: { records: readonly AnnotationRecord[] }) {
  return (
    <>
      {records.map((r) => (
        <RecordShape key={r.id} record={r} />
      ))}
    </>
  );
});
