/** The overlay's drawing of a gesture in progress: the stroke so far, the dragged box or shape, the clicked-out vertices. */
import { styleOf } from '../state';
import { boxOf, type Gesture, type Poly } from './gesture';
import { toPdfRect, type Matrix } from './viewMath';

/** What a gesture in progress shows: the stroke so far, the dragged box or shape. */
export function DraftShape({
  g,
  toPdf,
  inv,
  tool,
  styles,
  scale,
}: {
  g: Gesture;
  toPdf: (v: readonly number[]) => [number, number];
  inv: Matrix;
  tool: string | null;
  styles: Record<string, unknown>;
  scale: number;
}) {
  const style = (name: string) => styleOf(styles as never, name);
  if (g.kind === 'ink') {
    const s = style(g.highlighter ? 'highlighterPen' : 'pencil');
    const pts: string[] = [];
    for (let i = 0; i + 1 < g.points.length; i += 2) pts.push(`${g.points[i]},${g.points[i + 1]}`);
    return (
      <polyline
        points={pts.join(' ')}
        fill="none"
        stroke={s.color}
        strokeWidth={s.thickness}
        strokeLinecap="round"
        strokeLinejoin="round"
        opacity={s.opacity}
        className={g.highlighter ? 'cm-multiply' : undefined}
      />
    );
  }
  if (g.kind === 'box') {
    const [ax, ay] = toPdf(g.start);
    const [bx, by] = toPdf(g.end);
    const shape = g.purpose === 'shape' ? style('shapes').shape : g.purpose === 'distance' ? 'line' : 'rect';
    const s = g.purpose === 'shape' ? style('shapes') : g.purpose === 'distance' ? style('measure') : style(tool ?? 'textBox');
    const stroke = { stroke: s.color, strokeWidth: g.purpose === 'shape' || g.purpose === 'distance' ? s.thickness : 1 / scale, fill: 'none', strokeDasharray: g.purpose === 'shape' && s.dashed ? `${3 * s.thickness} ${2 * s.thickness}` : undefined };
    const r = toPdfRect(inv, boxOf(g.start, g.end));
    if (shape === 'line' || shape === 'arrow') return <line x1={ax} y1={ay} x2={bx} y2={by} {...stroke} />;
    if (shape === 'ellipse') return <ellipse cx={(r[0] + r[2]) / 2} cy={(r[1] + r[3]) / 2} rx={(r[2] - r[0]) / 2} ry={(r[3] - r[1]) / 2} {...stroke} />;
    if (g.purpose === 'markup') return <rect x={r[0]} y={r[1]} width={r[2] - r[0]} height={r[3] - r[1]} fill={s.color} opacity={0.4} />;
    return <rect x={r[0]} y={r[1]} width={r[2] - r[0]} height={r[3] - r[1]} {...stroke} strokeDasharray={g.purpose === 'textBox' ? `${4 / scale} ${3 / scale}` : stroke.strokeDasharray} />;
  }
  return null;
}

export function PolyDraft({ poly, scale, color }: { poly: Poly; scale: number; color: string }) {
  const v = poly.vertices;
  const pts: string[] = [];
  for (let i = 0; i + 1 < v.length; i += 2) pts.push(`${v[i]},${v[i + 1]}`);
  const last = [v[v.length - 2], v[v.length - 1]];
  return (
    <g stroke={color} fill="none" strokeWidth={1.5 / scale}>
      <polyline points={pts.join(' ')} />
      {poly.cursor && <line x1={last[0]} y1={last[1]} x2={poly.cursor[0]} y2={poly.cursor[1]} strokeDasharray={`${4 / scale} ${3 / scale}`} />}
      {Array.from({ length: v.length / 2 }, (_, i) => (
        <circle key={i} cx={v[2 * i]} cy={v[2 * i + 1]} r={2.5 / scale} fill="#FFFFFF" />
      ))}
    </g>
  );
}
