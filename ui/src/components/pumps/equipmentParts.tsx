// Drawing parts the plant equipment shares: the colours of both themes, an
// impeller or fan that turns while running, a status lamp, a motor, a
// submersible pump, a value text, and the facts every equipment type has.
import { Circle, Group, Line, Rect, Text } from 'react-konva';
import { bindings, type PageComponent } from '../../pages/model';
import { isOnValue } from '../../pages/values';
import type { DescriptorInput } from '../descriptor';
import { drawingParts, type Look } from '../types';
import { RUN_COLOURS, type RunState } from './equipmentState';

/** The equipment colours of each theme; drawings take them from `ctx.look`. */
export const EQUIPMENT_LOOKS: { light: Look; dark: Look } = {
  light: {
    body: '#e2e8f0',
    shade: '#cbd5e1',
    outline: '#334155',
    metal: '#94a3b8',
    text: '#0f172a',
    water: '#3b82f6',
    waterTop: '#93c5fd',
    empty: '#f8fafc',
    ground: '#a8a29e',
    pipe: '#64748b',
  },
  dark: {
    body: '#475569',
    shade: '#334155',
    outline: '#cbd5e1',
    metal: '#64748b',
    text: '#f1f5f9',
    water: '#2563eb',
    waterTop: '#60a5fa',
    empty: '#0f172a',
    ground: '#57534e',
    pipe: '#94a3b8',
  },
};

/**
 * The equipment colours and when the drawing moves with the clock: never,
 * always, or (`true`) only when it can run in monitoring, that is when a tag
 * is bound or its stored `val` is on. Equipment that cannot run stays off the
 * clock and joins the cached layer of still components.
 */
export function equipmentFacts(animated: boolean | 'always'): Partial<DescriptorInput> {
  const animates = animated === 'always' ? () => true : animated ? (c: PageComponent) => bindings(c).length > 0 || isOnValue(c.val) : () => false;
  return { looks: EQUIPMENT_LOOKS, animates };
}

const BLADE = [0, -1, 0.28, -0.35, 0, 0];

/** Three curved blades in a ring, turned by `angle` degrees. */
export function Impeller(p: { x: number; y: number; r: number; angle: number; fill: string; stroke: string; blades?: number }) {
  const n = p.blades ?? 3;
  const pts = BLADE.map((v) => v * p.r);
  return (
    <Group x={p.x} y={p.y} rotation={p.angle} listening={false}>
      {Array.from({ length: n }, (_, i) => (
        <Line key={i} points={pts} rotation={(360 / n) * i} closed fill={p.fill} stroke={p.stroke} strokeWidth={1} tension={0.3} />
      ))}
      <Circle radius={Math.max(1.5, p.r * 0.18)} fill={p.stroke} />
    </Group>
  );
}

/** A status lamp: green running, grey stopped, red in fault. */
export function StatusLamp(p: { x: number; y: number; r: number; state: RunState; stroke: string }) {
  return <Circle name={`state-${p.state}`} x={p.x} y={p.y} radius={p.r} fill={RUN_COLOURS[p.state]} stroke={p.stroke} strokeWidth={1} listening={false} />;
}

/** An electric motor seen from the side: a ribbed body, its shaft end to the left. */
export function Motor(p: { x: number; y: number; w: number; h: number; fill: string; stroke: string }) {
  const ribs = Math.max(2, Math.floor(p.w / 8));
  return (
    <Group x={p.x} y={p.y} listening={false}>
      <Rect width={p.w} height={p.h} cornerRadius={Math.min(4, p.h / 4)} fill={p.fill} stroke={p.stroke} strokeWidth={1.5} />
      {Array.from({ length: ribs }, (_, i) => (
        <Line key={i} points={[((i + 1) * p.w) / (ribs + 1), p.h * 0.15, ((i + 1) * p.w) / (ribs + 1), p.h * 0.85]} stroke={p.stroke} strokeWidth={0.75} opacity={0.6} />
      ))}
    </Group>
  );
}

/** A submersible pump standing in water: a motor can over a volute, its discharge going up; `fill` is its state colour. */
export function SubmersiblePump(p: { x: number; y: number; w: number; h: number; fill: string; stroke: string; pipe: string; angle: number }) {
  const { w, h } = p;
  return (
    <Group x={p.x} y={p.y} listening={false}>
      <Line points={[w * 0.5, 0, w * 0.5, h * 0.2]} stroke={p.pipe} strokeWidth={Math.max(2, w * 0.18)} />
      <Rect x={w * 0.15} y={h * 0.2} width={w * 0.7} height={h * 0.5} cornerRadius={w * 0.12} fill={p.fill} stroke={p.stroke} strokeWidth={1.5} />
      <Rect x={0} y={h * 0.7} width={w} height={h * 0.3} cornerRadius={3} fill={p.fill} stroke={p.stroke} strokeWidth={1.5} />
      <Impeller x={w / 2} y={h * 0.85} r={Math.min(w, h) * 0.12} angle={p.angle} fill={p.stroke} stroke={p.stroke} />
    </Group>
  );
}

/** A number or a short text drawn as text (never markup), centred in its box. */
export function ValueText(p: { x: number; y: number; w: number; text: string; size: number; fill: string; bold?: boolean; name?: string }) {
  return <Text name={p.name ?? 'value-text'} x={p.x} y={p.y} width={p.w} align="center" text={p.text} fontSize={p.size} fontStyle={p.bold === false ? 'normal' : 'bold'} fill={p.fill} listening={false} wrap="none" ellipsis />;
}

/** A short pipe stub with a flange at its end. */
export function Nozzle(p: { points: number[]; width: number; stroke: string; fill: string }) {
  const [x1, y1, x2, y2] = p.points;
  const vertical = Math.abs(x2 - x1) < Math.abs(y2 - y1);
  const f = p.width * 0.8;
  return (
    <Group listening={false}>
      <Line points={p.points} stroke={p.fill} strokeWidth={p.width} />
      <Line points={vertical ? [x2 - f, y2, x2 + f, y2] : [x2, y2 - f, x2, y2 + f]} stroke={p.stroke} strokeWidth={2} />
    </Group>
  );
}

/**
 * Attributes of a drawing's root naming what it shows (state, levels), so a
 * page under test can read the drawn state without sampling pixels.
 */
export function drawn(state: string, levels?: readonly number[]): Record<string, unknown> {
  return levels ? { drawnState: state, drawnLevels: levels.join(',') } : { drawnState: state };
}

drawingParts(Impeller, StatusLamp, Motor, SubmersiblePump, ValueText, Nozzle);
