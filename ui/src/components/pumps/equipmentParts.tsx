// Drawing parts the plant equipment shares: the colours of both themes, an
// impeller or fan that turns while running, a status lamp, a motor, a
// submersible pump, a value text, and the facts every equipment type has.
import Konva from 'konva';
import { Circle, Group, Line, Path, Rect, Shape, Text } from 'react-konva';
import { bindings, type PageComponent } from '../../pages/model';
import { isOnValue } from '../../pages/values';
import type { DescriptorInput } from '../descriptor';
import { drawingParts, type Look } from '../types';
import { RUN_COLOURS, type RunState } from './equipmentState';
import { drawBlades, drawDisc, tensionCurve } from '../fans/fanDrawing';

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

/** An impeller blade of radius 1. */
const BLADE = tensionCurve([0, -1, 0.28, -0.35, 0, 0]);

/** Impellers of `blades` curved blades and a hub, one for each [x, y, r, degrees] of `at`. */
function impellerScene(context: Konva.Context, shape: Konva.Shape): void {
  const at = shape.getAttr('at') as readonly number[];
  const n = shape.getAttr('blades') as number;
  for (let k = 0; k + 3 < at.length; k += 4) {
    const r = at[k + 2];
    drawBlades(context, shape, BLADE, n, r, at[k], at[k + 1], (at[k + 3] * Math.PI) / 180);
    drawDisc(context, at[k], at[k + 1], Math.max(1.5, r * 0.18), shape.stroke() as string);
  }
}

/**
 * Impellers that turn together, as one shape: `at` holds [x, y, r, angle in
 * degrees] for each. They turn on every tick, so each drawing has one live
 * shape for them.
 */
export function Impellers(p: { at: number[]; fill: string; stroke: string; blades?: number }) {
  return <Shape name="impellers" at={p.at} blades={p.blades ?? 3} sceneFunc={impellerScene} fill={p.fill} stroke={p.stroke} strokeWidth={1} listening={false} />;
}

/** Three curved blades in a ring, turned by `angle` degrees. */
export function Impeller(p: { x: number; y: number; r: number; angle: number; fill: string; stroke: string; blades?: number }) {
  return <Shape x={p.x} y={p.y} rotation={p.angle} at={[0, 0, p.r, 0]} blades={p.blades ?? 3} sceneFunc={impellerScene} fill={p.fill} stroke={p.stroke} strokeWidth={1} listening={false} />;
}

/** A status lamp: green running, grey stopped, red in fault. */
export function StatusLamp(p: { x: number; y: number; r: number; state: RunState; stroke: string }) {
  return <Circle name={`state-${p.state}`} x={p.x} y={p.y} radius={p.r} fill={RUN_COLOURS[p.state]} stroke={p.stroke} strokeWidth={1} listening={false} />;
}

/** An electric motor seen from the side: a ribbed body, its shaft end to the left. */
export function Motor(p: { x: number; y: number; w: number; h: number; fill: string; stroke: string }) {
  const ribs = Math.max(2, Math.floor(p.w / 8));
  // The ribs are one path: one part of the drawing instead of one each.
  let data = '';
  for (let i = 0; i < ribs; i++) {
    const x = ((i + 1) * p.w) / (ribs + 1);
    data += `M${x} ${p.h * 0.15}L${x} ${p.h * 0.85}`;
  }
  return (
    <Group x={p.x} y={p.y} listening={false}>
      <Rect width={p.w} height={p.h} cornerRadius={Math.min(4, p.h / 4)} fill={p.fill} stroke={p.stroke} strokeWidth={1.5} />
      <Path data={data} stroke={p.stroke} strokeWidth={0.75} opacity={0.6} />
    </Group>
  );
}

/** Where a submersible pump's impeller turns, as [x, y, r, angle] for `Impellers`. */
export function submersibleImpeller(x: number, y: number, w: number, h: number, angle: number): [number, number, number, number] {
  return [x + w / 2, y + h * 0.85, Math.min(w, h) * 0.12, angle];
}

/**
 * A submersible pump standing in water: a motor can over a volute, its
 * discharge going up; `fill` is its state colour. Without `angle` its
 * impeller is left to an `Impellers` of the drawing (see `submersibleImpeller`).
 */
export function SubmersiblePump(p: { x: number; y: number; w: number; h: number; fill: string; stroke: string; pipe: string; angle?: number }) {
  const { w, h } = p;
  const body = [
    <Line key="riser" points={[p.x + w * 0.5, p.y, p.x + w * 0.5, p.y + h * 0.2]} stroke={p.pipe} strokeWidth={Math.max(2, w * 0.18)} />,
    <Rect key="motor" x={p.x + w * 0.15} y={p.y + h * 0.2} width={w * 0.7} height={h * 0.5} cornerRadius={w * 0.12} fill={p.fill} stroke={p.stroke} strokeWidth={1.5} />,
    <Rect key="volute" x={p.x} y={p.y + h * 0.7} width={w} height={h * 0.3} cornerRadius={3} fill={p.fill} stroke={p.stroke} strokeWidth={1.5} />,
  ];
  if (p.angle === undefined) return body;
  const [x, y, r, angle] = submersibleImpeller(p.x, p.y, w, h, p.angle);
  return [...body, <Impeller key="impeller" x={x} y={y} r={r} angle={angle} fill={p.stroke} stroke={p.stroke} />];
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

drawingParts(Impeller, Impellers, StatusLamp, Motor, SubmersiblePump, ValueText, Nozzle);
