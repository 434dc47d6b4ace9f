// The motors drawn from one side: feet, a body, the rear fan cover, the shaft
// and a rotor badge that turns while the motor runs, coloured by its state.
// Each motor type adds the parts that tell it apart.
import type { ReactNode } from 'react';
import Konva from 'konva';
import { Circle, Group, Line, Path, Rect, Shape } from 'react-konva';
import { drawDisc } from '../fans/fanDrawing';
import { bindings, num, type PageComponent } from '../../pages/model';
import type { DescriptorInput } from '../descriptor';
import { drawnOnce } from '../drawnOnce';
import type { Drawer, DrawContext, Look } from '../types';
import { RUN_COLOURS, rotorAngle, runState } from './runState';

export type MotorKind = 'induction' | 'servo' | 'gear' | 'step' | 'dc' | 'brake' | 'inverter' | 'generator' | 'agitator';

export const MOTOR_LOOKS: { light: Look; dark: Look } = {
  light: { body: '#94a3b8', shade: '#64748b', metal: '#cbd5e1', outline: '#334155', dark: '#334155', base: '#475569' },
  dark: { body: '#64748b', shade: '#475569', metal: '#94a3b8', outline: '#e2e8f0', dark: '#1e293b', base: '#334155' },
};

/**
 * A rotor badge about its origin as one shape: its ring and three oval
 * blades in the state colour and its hub. It turns on every tick, so it is
 * one live shape on the page.
 */
function rotorScene(context: Konva.Context, shape: Konva.Shape): void {
  const r = shape.getAttr('r') as number;
  const colour = shape.fill() as string;
  context.beginPath();
  context.arc(0, 0, r, 0, Math.PI * 2, false);
  context.closePath();
  context.setAttr('fillStyle', shape.getAttr('ring') as string);
  context.fill();
  context.setAttr('lineWidth', Math.max(1.5, r * 0.18));
  context.setAttr('strokeStyle', colour);
  context.stroke();
  context.beginPath();
  for (const a of [0, (2 * Math.PI) / 3, (4 * Math.PI) / 3]) {
    const cx = Math.cos(a) * r * 0.42;
    const cy = Math.sin(a) * r * 0.42;
    context.moveTo(cx + Math.cos(a) * r * 0.42, cy + Math.sin(a) * r * 0.42);
    context.ellipse(cx, cy, r * 0.42, r * 0.2, a, 0, 2 * Math.PI, false);
  }
  context.setAttr('fillStyle', colour);
  context.fill();
  drawDisc(context, 0, 0, r * 0.18, shape.getAttr('hub') as string);
}

/** A three-bladed rotor badge centred at (x, y), turning while running. */
export function rotor(x: number, y: number, r: number, ctx: DrawContext, key = 'rotor'): ReactNode {
  const state = runState(ctx);
  return <Shape key={key} name="rotor" x={x} y={y} rotation={rotorAngle(ctx, state === 'running')} runState={state} r={r} sceneFunc={rotorScene} fill={RUN_COLOURS[state]} ring={ctx.look.dark} hub={ctx.look.metal} />;
}

/** The cooling fins as one path: one part of the drawing instead of one each. */
function fins(x0: number, x1: number, y0: number, y1: number, n: number, stroke: string): ReactNode {
  let data = '';
  for (let i = 1; i < n; i++) {
    const y = y0 + ((y1 - y0) * i) / n;
    data += `M${x0} ${y}L${x1} ${y}`;
  }
  return <Path key="fins" data={data} stroke={stroke} strokeWidth={1} opacity={0.6} />;
}

/** The running lamp: a small dot in the state's colour. */
function lamp(x: number, y: number, r: number, ctx: DrawContext): ReactNode {
  return <Circle key="lamp" name="status-lamp" x={x} y={y} radius={r} fill={RUN_COLOURS[runState(ctx)]} stroke={ctx.look.outline} strokeWidth={0.75} />;
}

function agitator(w: number, h: number, ctx: DrawContext): ReactNode {
  const L = ctx.look;
  const o = { stroke: L.outline, strokeWidth: 1.5 };
  const state = runState(ctx);
  // Seen from the side, a turning impeller's blades sweep in and out.
  const sweep = Math.cos((rotorAngle(ctx, state === 'running') * Math.PI) / 180);
  const bw = w * 0.36 * Math.max(0.3, Math.abs(sweep));
  const r = Math.min(w, h) * 0.12;
  const hubY = h * 0.86;
  return (
    <Group>
      <Rect x={w * 0.26} y={h * 0.02} width={w * 0.48} height={h * 0.3} cornerRadius={3} fill={L.body} {...o} />
      {fins(w * 0.26, w * 0.74, h * 0.02, h * 0.32, 5, L.outline)}
      <Rect x={w * 0.34} y={h * 0.32} width={w * 0.32} height={h * 0.1} fill={L.shade} {...o} />
      <Rect x={w * 0.06} y={h * 0.42} width={w * 0.88} height={h * 0.05} fill={L.base} {...o} />
      <Rect x={w * 0.47} y={h * 0.47} width={w * 0.06} height={hubY - h * 0.47} fill={L.metal} {...o} strokeWidth={0.75} />
      <Group name="impeller" x={w / 2} y={hubY}>
        <Line points={[-bw, -h * 0.05, bw, h * 0.05]} stroke={RUN_COLOURS[state]} strokeWidth={Math.max(3, h * 0.05)} lineCap="round" />
        <Line points={[-bw, h * 0.05, bw, -h * 0.05]} stroke={RUN_COLOURS[state]} strokeWidth={Math.max(3, h * 0.05)} lineCap="round" opacity={0.6} />
        <Circle radius={Math.max(3, w * 0.06)} fill={L.metal} stroke={L.outline} strokeWidth={1} />
      </Group>
      {rotor(w / 2, h * 0.17, r, ctx)}
    </Group>
  );
}

/** Where a motor's parts lie along its axis, left to right: rear cap, body, front bell, gearbox, shaft. */
function motorFrame(kind: MotorKind, w: number, h: number) {
  const bodyX0 = kind === 'brake' ? w * 0.2 : w * 0.12;
  const bodyX1 = kind === 'gear' ? w * 0.56 : kind === 'servo' || kind === 'step' ? w * 0.66 : w * 0.72;
  const top = kind === 'inverter' ? h * 0.36 : h * 0.24;
  return { bodyX0, bodyX1, top, bottom: h * 0.8, mid: (bodyX0 + bodyX1) / 2 };
}

/** The parts of a motor that its state does not colour, in drawing order: all but its screen, lamp and rotor. */
function motorBody(kind: MotorKind, w: number, h: number, L: Look): ReactNode[] {
  const o = { stroke: L.outline, strokeWidth: 1.5 };
  const cy = h * 0.52;
  const gear = kind === 'gear';
  const { bodyX0, bodyX1, top, bottom, mid } = motorFrame(kind, w, h);
  const parts: ReactNode[] = [];
    // Feet and base.
    parts.push(<Rect key="base" x={bodyX0 + w * 0.04} y={bottom} width={bodyX1 - bodyX0 - w * 0.08} height={h * 0.08} fill={L.base} {...o} />);
    parts.push(<Rect key="plinth" x={w * 0.04} y={bottom + h * 0.08} width={w * 0.92} height={h * 0.06} fill={L.shade} {...o} />);
    // Rear: a fan cover, an encoder cap (servo) or a plain cap.
    if (kind === 'servo') parts.push(<Rect key="rear" x={w * 0.04} y={cy - h * 0.16} width={bodyX0 - w * 0.04} height={h * 0.32} cornerRadius={3} fill={L.dark} {...o} />);
    else if (kind === 'step') parts.push(<Rect key="rear" x={w * 0.06} y={top + h * 0.04} width={bodyX0 - w * 0.06} height={bottom - top - h * 0.08} fill={L.metal} {...o} />);
    else parts.push(<Rect key="rear" x={w * 0.03} y={top + h * 0.06} width={w * 0.1} height={bottom - top - h * 0.12} cornerRadius={4} fill={L.shade} {...o} />);
    if (kind === 'brake') parts.push(<Rect key="brake" x={w * 0.12} y={top + h * 0.02} width={w * 0.08} height={bottom - top - h * 0.04} fill="#b91c1c" {...o} />);
    // Body.
    const bodyFill = kind === 'servo' || kind === 'step' ? L.dark : L.body;
    parts.push(<Rect key="body" x={bodyX0} y={top} width={bodyX1 - bodyX0} height={bottom - top} cornerRadius={kind === 'dc' ? (bottom - top) * 0.2 : 3} fill={bodyFill} {...o} />);
    if (kind === 'induction' || kind === 'brake' || kind === 'inverter' || kind === 'gear' || kind === 'generator') parts.push(fins(bodyX0, bodyX1, top, bottom, 6, L.outline));
    if (kind === 'step') {
      const a = bodyX0 + (bodyX1 - bodyX0) * 0.3;
      const b = bodyX0 + (bodyX1 - bodyX0) * 0.7;
      parts.push(<Rect key="stack" x={a} y={top} width={b - a} height={bottom - top} fill={L.metal} {...o} />);
      for (let i = 1; i < 5; i++) parts.push(<Line key={`lam${i}`} points={[a + ((b - a) * i) / 5, top, a + ((b - a) * i) / 5, bottom]} stroke={L.outline} strokeWidth={1} />);
      parts.push(<Line key="wires" points={[bodyX0 + w * 0.04, top, bodyX0 + w * 0.02, top - h * 0.12]} stroke="#ef4444" strokeWidth={1.5} />);
      parts.push(<Line key="wires2" points={[bodyX0 + w * 0.07, top, bodyX0 + w * 0.07, top - h * 0.12]} stroke="#3b82f6" strokeWidth={1.5} />);
    }
    if (kind === 'dc') {
      // Brush holders top and bottom at the commutator end.
      parts.push(<Rect key="brush1" x={bodyX0 + w * 0.04} y={top - h * 0.06} width={w * 0.08} height={h * 0.06} fill={L.metal} {...o} />);
      parts.push(<Rect key="brush2" x={bodyX0 + w * 0.04} y={bottom - h * 0.02} width={w * 0.08} height={h * 0.04} fill={L.metal} {...o} />);
    }
    // Front: a flange (servo, stepper) or an end bell.
    if (kind === 'servo' || kind === 'step') parts.push(<Rect key="flange" x={bodyX1} y={top - h * 0.02} width={w * 0.06} height={bottom - top + h * 0.04} fill={L.metal} {...o} />);
    else parts.push(<Rect key="bell" x={bodyX1} y={top + h * 0.06} width={w * 0.07} height={bottom - top - h * 0.12} cornerRadius={3} fill={L.shade} {...o} />);
    const frontX = kind === 'servo' || kind === 'step' ? bodyX1 + w * 0.06 : bodyX1 + w * 0.07;
    if (gear) {
      parts.push(<Rect key="gearbox" x={frontX} y={h * 0.14} width={w * 0.24} height={bottom - h * 0.14} cornerRadius={4} fill={L.shade} {...o} />);
      parts.push(<Rect key="out" x={frontX + w * 0.24} y={h * 0.62} width={w * 0.08} height={h * 0.08} fill={L.metal} {...o} />);
    } else parts.push(<Rect key="shaft" x={frontX} y={cy - h * 0.05} width={w * 0.97 - frontX} height={h * 0.1} fill={L.metal} {...o} />);
    // Top: terminal box, connectors (servo) or the inverter drive.
    if (kind === 'inverter') parts.push(<Rect key="drive" x={bodyX0 + w * 0.04} y={h * 0.02} width={bodyX1 - bodyX0 - w * 0.08} height={top - h * 0.02} cornerRadius={2} fill={L.dark} {...o} />);
    else if (kind === 'servo') {
      parts.push(<Rect key="con1" x={bodyX0 + w * 0.06} y={top - h * 0.1} width={w * 0.08} height={h * 0.1} fill={L.shade} {...o} />);
      parts.push(<Rect key="con2" x={bodyX0 + w * 0.18} y={top - h * 0.1} width={w * 0.08} height={h * 0.1} fill={L.shade} {...o} />);
    } else if (kind !== 'step') {
      parts.push(<Rect key="tbox" x={mid - w * 0.1} y={top - h * 0.14} width={w * 0.2} height={h * 0.14} cornerRadius={2} fill={L.shade} {...o} />);
      if (kind === 'generator')
        parts.push(<Line key="sine" points={[mid - w * 0.07, top - h * 0.07, mid - w * 0.035, top - h * 0.12, mid, top - h * 0.07, mid + w * 0.035, top - h * 0.02, mid + w * 0.07, top - h * 0.07]} tension={0.5} stroke="#facc15" strokeWidth={1.5} />);
    }
    return parts;
}

/** The parts of a motor in its state's colours, drawn over its body: the inverter's screen and the running lamp. */
function motorLights(kind: MotorKind, w: number, h: number, ctx: DrawContext): ReactNode[] {
  const { bodyX0, bodyX1, top, mid } = motorFrame(kind, w, h);
  if (kind === 'inverter')
    return [
      <Rect key="drive-screen" x={bodyX0 + w * 0.08} y={h * 0.08} width={(bodyX1 - bodyX0) * 0.35} height={top * 0.4} fill={ctx.on ? '#0ea5e9' : '#0f172a'} />,
      lamp(bodyX1 - w * 0.1, h * 0.14, Math.max(2, h * 0.045), ctx),
    ];
  if (kind === 'servo') return [lamp(bodyX1 - w * 0.08, top - h * 0.06, Math.max(2, h * 0.045), ctx)];
  if (kind === 'generator') return [];
  if (kind !== 'step') return [lamp(mid, top - h * 0.07, Math.max(2, h * 0.04), ctx)];
  return [lamp(bodyX1 - w * 0.06, top + h * 0.08, Math.max(2, h * 0.04), ctx)];
}

/** One motor drawing per kind. */
export function motorDrawing(kind: MotorKind): Drawer {
  return (c, w, h, ctx) => {
    if (kind === 'agitator') return agitator(w, h, ctx);
    const L = ctx.look;
    const { bodyX0, bodyX1, top, bottom, mid } = motorFrame(kind, w, h);
    const rr = Math.min(bodyX1 - bodyX0, bottom - top) * 0.32;
    const facts = [w, h, L];
    // The body is made once for the motor's size and look, its lights once for each state.
    const state = runState(ctx);
    const on = ctx.on;
    const parts = [
      ...drawnOnce(c, 'motor', facts, () => motorBody(kind, w, h, L)),
      ...drawnOnce(c, `lights-${state}-${on}`, facts, () => motorLights(kind, w, h, ctx)),
      rotor(mid, (top + bottom) / 2, Math.min((bodyX1 - bodyX0) * 0.3, (bottom - top) * 0.36, rr * 1.2), ctx),
    ];
    return <Group>{parts}</Group>;
  };
}


/** Whether a motor can move in monitoring: something bound, or stored on. */
export function motorAnimates(c: PageComponent): boolean {
  return bindings(c).length > 0 || (num(c.val) ?? 0) > 0;
}

/** The facts every motor shares. */
export function motorFacts(kind: MotorKind): Partial<DescriptorInput> {
  return { size: kind === 'agitator' ? [80, 110] : [100, 70], roles: ['sts'], looks: MOTOR_LOOKS, draw: motorDrawing(kind), animates: motorAnimates };
}
