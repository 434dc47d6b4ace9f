// "파이프": pipe runs and fittings drawn as layered strokes, with the flow
// animation while the pipe is on.
import { Group, Line, Rect } from 'react-konva';
import { styleOf, type PageComponent } from '../../pages/model';
import { colourOf, dashFor, numberOf, type Drawer } from '../types';

/** Centre-line segments of each fitting in a w × h box. */
export function pipeSegments(type: string, w: number, h: number): number[][] {
  const cx = w / 2;
  const cy = h / 2;
  switch (type) {
    case 'PipeV':
      return [[cx, 0, cx, h]];
    case 'PipeElbowTR':
      return [[cx, 0, cx, cy, w, cy]];
    case 'PipeElbowTL':
      return [[cx, 0, cx, cy, 0, cy]];
    case 'PipeElbowBR':
      return [[cx, h, cx, cy, w, cy]];
    case 'PipeElbowBL':
      return [[cx, h, cx, cy, 0, cy]];
    case 'PipeTeeDown':
      return [[0, cy, w, cy], [cx, cy, cx, h]];
    case 'PipeTeeUp':
      return [[0, cy, w, cy], [cx, cy, cx, 0]];
    case 'PipeTeeRight':
      return [[cx, 0, cx, h], [cx, cy, w, cy]];
    case 'PipeTeeLeft':
      return [[cx, 0, cx, h], [cx, cy, 0, cy]];
    case 'PipeCross':
      return [[0, cy, w, cy], [cx, 0, cx, h]];
    default:
      return [[0, cy, w, cy]];
  }
}

export function pipeThickness(c: PageComponent, w: number, h: number): number {
  const s = styleOf(c);
  const size = numberOf(s.pipeSize, NaN);
  if (Number.isFinite(size)) return size;
  const sw = numberOf(s.strokeWidth, NaN);
  if (Number.isFinite(sw)) return sw;
  return 0.3 * (c.type === 'PipeH' ? h : c.type === 'PipeV' ? w : Math.min(w, h));
}

function layered(points: number[], t: number, colour: string, dash: number[] | undefined, key: string) {
  const common = { points, lineCap: 'butt' as const, lineJoin: 'round' as const, dash, listening: false };
  return (
    <Group key={key}>
      <Line {...common} stroke="#0f172a" strokeWidth={t} />
      <Line {...common} stroke={colour} strokeWidth={0.85 * t} />
      <Line {...common} stroke="rgba(255,255,255,0.25)" strokeWidth={0.55 * t} />
      <Line {...common} stroke="rgba(255,255,255,0.45)" strokeWidth={0.25 * t} />
    </Group>
  );
}

const pipe: Drawer = (c, w, h, ctx) => {
  const s = styleOf(c);
  const t = pipeThickness(c, w, h);
  const colour = colourOf(s.strokeColor, '#94a3b8');
  const dash = dashFor(s.lineType, t);
  const segs = pipeSegments(c.type, w, h);
  const flow = ctx.monitoring && ctx.on && c.animations && (c.animations as Record<string, unknown>).type === 'flow';
  const reverse = flow && (c.animations as Record<string, unknown>).flowDirection === 'reverse';
  const offset = flow ? ((ctx.now / 16) * 2 * (reverse ? 1 : -1)) % (3 * t) : 0;
  return (
    <Group>
      {/* A transparent hit area so thin fittings are easy to pick. */}
      <Rect width={w} height={h} fill="rgba(0,0,0,0)" />
      {segs.map((p, i) => layered(p, t, colour, dash, `s${i}`))}
      {c.type === 'PipeReducer' && <Line points={[0, h / 2 - t / 2, w, h / 2 - t / 4, w, h / 2 + t / 4, 0, h / 2 + t / 2]} closed fill={colour} listening={false} />}
      {c.type === 'PipeBridge' && <Line points={[0, h / 2, w * 0.3, h / 2, w * 0.5, h / 2 - t, w * 0.7, h / 2, w, h / 2]} stroke={colour} strokeWidth={t * 0.85} tension={0.3} listening={false} />}
      {flow && segs.map((p, i) => <Line key={`f${i}`} points={p} stroke="#ffffff" strokeWidth={0.3 * t} dash={[1.5 * t, 1.5 * t]} dashOffset={offset} listening={false} />)}
    </Group>
  );
};

export const pipeDrawers: Record<string, Drawer> = Object.fromEntries(
  ['PipeH', 'PipeV', 'PipeElbowTR', 'PipeElbowTL', 'PipeElbowBR', 'PipeElbowBL', 'PipeTeeDown', 'PipeTeeUp', 'PipeTeeRight', 'PipeTeeLeft', 'PipeCross', 'PipeReducer', 'PipeBridge', 'Pipe', 'AnglePipe', 'TPipe'].map((t) => [t, pipe]),
);
