// The flow meters: a flanged pipe run with the meter's body on it and a
// transmitter head showing the flow reading (`val`). While flowing (on), a
// dashed stream moves through the pipe and the meter's moving parts turn.
import type { ReactNode } from 'react';
import Konva from 'konva';
import { Circle, Group, Line, Rect, Shape, Text } from 'react-konva';
import { bindings, num, styleOf, type PageComponent } from '../../pages/model';
import { valueBoxText } from '../../pages/values';
import type { DescriptorInput } from '../descriptor';
import { drawDisc } from '../fans/fanDrawing';
import { rotorAngle } from '../motors/runState';
import { drawnOnce } from '../drawnOnce';
import { colourOf, numberOf, type Drawer, type DrawContext, type Look } from '../types';

export type FlowKind = 'generic' | 'magnetic' | 'vortex' | 'turbine' | 'ultrasonic' | 'coriolis' | 'paddle';

export const FLOW_LOOKS: { light: Look; dark: Look } = {
  light: { pipe: '#94a3b8', flange: '#64748b', body: '#2563eb', body2: '#1d4ed8', head: '#e2e8f0', screen: '#0f172a', outline: '#334155', idleText: '#94a3b8' },
  dark: { pipe: '#64748b', flange: '#94a3b8', body: '#3b82f6', body2: '#1e40af', head: '#334155', screen: '#020617', outline: '#e2e8f0', idleText: '#64748b' },
};

/** The flowing text colour, the same in both themes. */
export const FLOW_TEXT = '#22c55e';

/** Where the stream's dashes are at `now`: 2 units a frame of 16 ms, downstream. */
export function streamOffset(now: number, period: number): number {
  return -((now / 16) * 2) % period;
}

/** The reading shown on the head: the formatted `val` in monitoring, "---" in the editor. */
export function flowReading(c: PageComponent, ctx: Pick<DrawContext, 'monitoring' | 'read'>): string {
  return ctx.monitoring ? valueBoxText(c, ctx.read, false, undefined).text : '---';
}

/** A rectangle of `fill` turned by `degrees` about the origin. */
function turnedRect(context: Konva.Context, degrees: number, x: number, y: number, w: number, h: number): void {
  context.save();
  context.rotate((degrees * Math.PI) / 180);
  context.beginPath();
  context.rect(x, y, w, h);
  context.closePath();
  context.restore();
}

const TURBINE_BLADE = '#e2e8f0';
const PADDLE = '#f8fafc';

/** A turbine wheel as one shape: its disc and three blades across it. It turns on every tick, so it is one live shape. */
function turbineScene(context: Konva.Context, shape: Konva.Shape): void {
  const r = shape.getAttr('r') as number;
  drawDisc(context, 0, 0, r * 1.1, shape.fill() as string);
  for (const a of [0, 60, 120]) {
    turnedRect(context, a, -r, -r * 0.12, r * 2, r * 0.24);
    context.setAttr('fillStyle', TURBINE_BLADE);
    context.fill();
  }
}

/** A paddle wheel as one shape: six outlined paddles and its hub. */
function paddleScene(context: Konva.Context, shape: Konva.Shape): void {
  const r = shape.getAttr('r') as number;
  for (const a of [0, 60, 120, 180, 240, 300]) {
    turnedRect(context, a, -r * 0.14, r * 0.2, r * 0.28, r * 0.85);
    context.setAttr('fillStyle', PADDLE);
    context.fill();
    context.strokeShape(shape);
  }
  context.beginPath();
  context.arc(0, 0, r * 0.38, 0, Math.PI * 2, false);
  context.closePath();
  context.fillStrokeShape(shape);
}

/** The meter's body: its moving parts turned by `turn`, its eddies drifted by `drift`, its signal's dashes at the clock's `now`. */
function bodyOf(kind: FlowKind, w: number, py: number, pr: number, L: Look, turn: number, drift: number, flowing: boolean, now = 0): ReactNode {
  const o = { stroke: L.outline, strokeWidth: 1.5 };
  const cx = w / 2;
  switch (kind) {
    case 'magnetic':
      return (
        <Group>
          <Rect x={cx - w * 0.2} y={py - pr * 1.6} width={w * 0.4} height={pr * 3.2} cornerRadius={pr * 0.8} fill={L.body} {...o} />
          <Rect x={cx - w * 0.12} y={py - pr * 1.6} width={w * 0.06} height={pr * 3.2} fill={L.body2} />
          <Rect x={cx + w * 0.06} y={py - pr * 1.6} width={w * 0.06} height={pr * 3.2} fill={L.body2} />
        </Group>
      );
    case 'vortex': {
      // A bluff body across the stream sheds eddies downstream.
      return (
        <Group>
          <Rect x={cx - w * 0.08} y={py - pr * 1.5} width={w * 0.16} height={pr * 3} cornerRadius={2} fill={L.body} {...o} />
          <Line points={[cx - pr * 0.5, py - pr * 0.7, cx + pr * 0.4, py, cx - pr * 0.5, py + pr * 0.7]} closed fill={L.screen} />
          {[0, 1].map((i) => (
            <Circle key={i} name="eddy" x={cx + w * 0.12 + drift + i * w * 0.08} y={py + (i ? pr * 0.35 : -pr * 0.35)} radius={pr * 0.3} stroke="#ffffff" strokeWidth={1} opacity={flowing ? 0.8 : 0.3} />
          ))}
        </Group>
      );
    }
    case 'turbine':
      return (
        <Group>
          <Rect x={cx - w * 0.16} y={py - pr * 1.5} width={w * 0.32} height={pr * 3} cornerRadius={3} fill={L.body} {...o} />
          <Shape name="turbine" x={cx} y={py} rotation={turn} r={pr} sceneFunc={turbineScene} fill={L.screen} />
        </Group>
      );
    case 'ultrasonic': {
      // Two clamp-on transducers and the sound path across the pipe.
      const a = cx - w * 0.18;
      const b = cx + w * 0.18;
      return (
        <Group>
          <Rect x={a - w * 0.07} y={py - pr * 1.8} width={w * 0.14} height={pr * 0.8} cornerRadius={2} fill={L.body} {...o} />
          <Rect x={b - w * 0.07} y={py + pr} width={w * 0.14} height={pr * 0.8} cornerRadius={2} fill={L.body} {...o} />
          <Line name="signal" points={[a, py - pr, b, py + pr]} stroke="#facc15" strokeWidth={1.5} dash={[4, 3]} dashOffset={flowing ? streamOffset(now, 7) : 0} />
          <Line points={[a, py - pr * 1.8, a, py - pr * 2.6, cx - w * 0.04, py - pr * 2.6]} stroke={L.outline} strokeWidth={1} />
          <Line points={[b, py + pr * 1.8, b + w * 0.12, py + pr * 1.8, b + w * 0.12, py - pr * 2.6, cx + w * 0.04, py - pr * 2.6]} stroke={L.outline} strokeWidth={1} />
        </Group>
      );
    }
    case 'coriolis':
      // The twin measuring tubes in their housing above the run.
      return (
        <Group>
          <Line points={[cx - w * 0.28, py, cx - w * 0.22, py - pr * 3, cx + w * 0.22, py - pr * 3, cx + w * 0.28, py]} closed fill={L.body} {...o} />
          <Line points={[cx - w * 0.2, py, cx - w * 0.15, py - pr * 2.3, cx + w * 0.15, py - pr * 2.3, cx + w * 0.2, py]} stroke={L.body2} strokeWidth={2} />
          <Line points={[cx - w * 0.14, py, cx - w * 0.1, py - pr * 1.6, cx + w * 0.1, py - pr * 1.6, cx + w * 0.14, py]} stroke={L.body2} strokeWidth={2} />
        </Group>
      );
    case 'paddle':
      return (
        <Group>
          <Rect x={cx - w * 0.05} y={py - pr * 2.2} width={w * 0.1} height={pr * 1.4} fill={L.body} {...o} />
          <Shape name="paddle" x={cx} y={py} rotation={turn} r={pr} sceneFunc={paddleScene} fill={L.body2} stroke={L.outline} strokeWidth={0.5} />
        </Group>
      );
    default:
      return <Circle x={cx} y={py} radius={pr * 1.6} fill={L.body} {...o} />;
  }
}

/** One flow meter drawing per kind. */
export function flowDrawing(kind: FlowKind): Drawer {
  return (c, w, h, ctx) => {
    const L = ctx.look;
    const s = styleOf(c);
    const flowing = ctx.monitoring && ctx.on;
    const py = h * 0.76;
    const pr = h * 0.1;
    const flangeW = Math.max(3, w * 0.05);
    const headY = kind === 'coriolis' ? h * 0.02 : h * 0.04;
    const headH = h * 0.3;
    const reading = flowReading(c, ctx);
    const fontSize = numberOf(s.fontSize, Math.max(9, Math.min(18, headH * 0.62)));
    const neckTop = headY + headH;
    const facts = [w, h, L];
    // The pipe run, the stand and the head are made once for the meter's size and look, and so is a body without moving parts.
    const fixed = drawnOnce(c, 'flow', facts, () => ({
      pipe: <Rect x={0} y={py - pr} width={w} height={pr * 2} fill={L.pipe} stroke={L.outline} strokeWidth={1} />,
      inlet: <Rect x={w * 0.2 - flangeW} y={py - pr * 1.4} width={flangeW} height={pr * 2.8} fill={L.flange} stroke={L.outline} strokeWidth={1} />,
      outlet: <Rect x={w * 0.8} y={py - pr * 1.4} width={flangeW} height={pr * 2.8} fill={L.flange} stroke={L.outline} strokeWidth={1} />,
      stand: <Rect x={w / 2 - w * 0.04} y={neckTop} width={w * 0.08} height={py - neckTop - pr * (kind === 'coriolis' ? 3 : kind === 'ultrasonic' ? 2.4 : 1)} fill={L.flange} />,
      head: <Rect x={w * 0.15} y={headY} width={w * 0.7} height={headH} cornerRadius={4} fill={L.head} stroke={L.outline} strokeWidth={1.5} />,
      screen: <Rect x={w * 0.19} y={headY + headH * 0.14} width={w * 0.62} height={headH * 0.72} cornerRadius={2} fill={L.screen} />,
    }));
    const still = kind === 'magnetic' || kind === 'coriolis' || kind === 'generic';
    return (
      <Group>
        {/* The pipe run and its flanges. */}
        {fixed.pipe}
        {fixed.inlet}
        {fixed.outlet}
        {flowing && <Line name="stream" points={[0, py, w, py]} stroke="#ffffff" strokeWidth={pr * 0.5} dash={[pr * 1.5, pr * 1.5]} dashOffset={streamOffset(ctx.now, pr * 3)} opacity={0.85} listening={false} />}
        {/* The stand of the head: down to the body, to the housing (Coriolis) or to the cables (clamp-on). */}
        {fixed.stand}
        {still ? drawnOnce(c, 'body', facts, () => bodyOf(kind, w, py, pr, L, 0, 0, false)) : bodyOf(kind, w, py, pr, L, rotorAngle(ctx, flowing), flowing && kind === 'vortex' ? (ctx.now / 40) % (w * 0.16) : 0, flowing, flowing ? ctx.now : 0)}
        {/* The transmitter head with the reading. */}
        {fixed.head}
        {fixed.screen}
        <Text
          name="value-text"
          x={w * 0.19}
          y={headY + headH * 0.14}
          width={w * 0.62}
          height={headH * 0.72}
          text={reading}
          align="center"
          verticalAlign="middle"
          fontFamily="monospace"
          fontStyle="bold"
          fontSize={fontSize}
          wrap="none"
          ellipsis
          fill={flowing ? colourOf(s.textColor, FLOW_TEXT) : L.idleText}
        />
      </Group>
    );
  };
}

/** Whether a meter can move in monitoring: something bound, or stored flowing. */
export function flowAnimates(c: PageComponent): boolean {
  return bindings(c).length > 0 || (num(c.val) ?? 0) > 0;
}

export function flowFacts(kind: FlowKind): Partial<DescriptorInput> {
  return { size: [100, 80], roles: ['val'], looks: FLOW_LOOKS, draw: flowDrawing(kind), animates: flowAnimates, conditionExempt: true };
}
