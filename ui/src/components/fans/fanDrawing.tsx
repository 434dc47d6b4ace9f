// Shared parts of the fan drawings: the running/stopped/fault colours, the
// rotor that turns while the fan runs, and the facts every rotating fan has.
import Konva from 'konva';
import { Shape } from 'react-konva';
import { NON_TAG_KEYS, num, type PageComponent } from '../../pages/model';
import type { DescriptorInput } from '../descriptor';
import type { DrawContext, Look } from '../types';

export const RUN = '#22c55e';
export const STOP = '#64748b';
export const FAULT = '#ef4444';

export const NOMINAL_RPM = 1800;
/** Shown speeds are capped so that the rotor still reads as turning at ten frames a second. */
const MAX_RPM = 3600;
/**
 * A real 1800 rpm would strobe (three whole turns between frames), so the
 * rotor turns at a fixed fraction of the speed: 1800 rpm shows as 240°/s.
 */
const SHOWN_FRACTION = 1 / 45;

export type FanState = 'run' | 'stop' | 'fault';

/** A bound `alarm` above 0 is a fault whatever the run state; else the on state decides. */
export function fanState(ctx: Pick<DrawContext, 'on' | 'read' | 'monitoring'>): FanState {
  const a = ctx.monitoring ? num(ctx.read('alarm')) : null;
  if (a !== null && a > 0) return 'fault';
  return ctx.on ? 'run' : 'stop';
}

export function stateColour(s: FanState): string {
  return s === 'fault' ? FAULT : s === 'run' ? RUN : STOP;
}

/**
 * The speed a fan turns at: 0 when stopped; 1800 rpm when running, or, where
 * the speed follows `val`, a bound `val` above 1.
 */
export function fanRpm(on: boolean, val: unknown, speedFromVal: boolean): number {
  if (!on) return 0;
  const v = speedFromVal ? num(val) : null;
  return v !== null && v > 1 ? Math.min(v, MAX_RPM) : NOMINAL_RPM;
}

/** The rotor's angle in degrees at a time of the animation clock. */
export function fanAngle(rpm: number, now: number): number {
  return ((now / 1000) * rpm * 6 * SHOWN_FRACTION) % 360;
}

/** The angle of a fan's rotor in a drawing context: a stopped fan reads neither its speed nor the clock. */
export function rotorAngle(ctx: DrawContext, speedFromVal = false): number {
  if (!ctx.monitoring || !ctx.on) return 0;
  return fanAngle(fanRpm(true, speedFromVal ? ctx.read('val') : undefined, speedFromVal), ctx.now);
}

/** A closed curve of tension 0.3 through `points` as Konva's Line makes it: a start and then cubic segments. */
export function tensionCurve(points: number[]): number[] {
  return [points[0], points[1], ...new Konva.Line({ points, closed: true, tension: 0.3 }).getTensionPoints()];
}

/** The outline of a rotor blade of radius 1. */
const BLADE_CURVE = tensionCurve([0, 0, 0.3, -0.28, 0.92, -0.22, 0.95, 0.12, 0.35, 0.12]);

/**
 * `n` blades of outline `curve` (radius 1, from `tensionCurve`) scaled by
 * `r` about (cx, cy), the first turned by `turn` radians, each filled and
 * outlined in turn as separate curved shapes would be.
 */
export function drawBlades(context: Konva.Context, shape: Konva.Shape, curve: readonly number[], n: number, r: number, cx: number, cy: number, turn = 0): void {
  const c = curve;
  for (let i = 0; i < n; i++) {
    const a = turn + (i * 2 * Math.PI) / n;
    const cos = Math.cos(a) * r;
    const sin = Math.sin(a) * r;
    const px = (k: number) => cx + c[k] * cos - c[k + 1] * sin;
    const py = (k: number) => cy + c[k] * sin + c[k + 1] * cos;
    context.beginPath();
    context.moveTo(px(0), py(0));
    for (let k = 2; k + 5 < c.length; k += 6) context.bezierCurveTo(px(k), py(k), px(k + 2), py(k + 2), px(k + 4), py(k + 4));
    context.closePath();
    context.fillStrokeShape(shape);
  }
}

/** A filled disc, as a circle of that fill alone draws it. */
export function drawDisc(context: Konva.Context, x: number, y: number, r: number, fill: string): void {
  context.beginPath();
  context.arc(x, y, r, 0, Math.PI * 2, false);
  context.closePath();
  context.setAttr('fillStyle', fill);
  context.fill();
}

/** An outlined circle, as a circle of that stroke alone draws it. */
function drawRing(context: Konva.Context, r: number, stroke: string, width: number): void {
  context.beginPath();
  context.arc(0, 0, r, 0, Math.PI * 2, false);
  context.closePath();
  context.setAttr('lineWidth', width);
  context.setAttr('strokeStyle', stroke);
  context.stroke();
}

/** The rotor's blades in the state colour and its hub, as one shape: it turns on every tick, so it is one live shape on the page. */
function rotorScene(context: Konva.Context, shape: Konva.Shape): void {
  const r = shape.getAttr('r') as number;
  drawBlades(context, shape, BLADE_CURVE, shape.getAttr('blades') as number, r, 0, 0);
  drawDisc(context, 0, 0, Math.max(2, r * 0.2), shape.stroke() as string);
}

/** A rotor of curved blades about (x, y), turned by `angle`; named "fan-rotor" so its turn can be read off the stage. */
export function rotor(x: number, y: number, r: number, angle: number, blades: number, fill: string, stroke: string) {
  return <Shape name="fan-rotor" x={x} y={y} rotation={angle} r={r} blades={blades} sceneFunc={rotorScene} fill={fill} stroke={stroke} strokeWidth={1} />;
}

/** A drum of short blades in the state colour within its rings, and its hub, as one shape. */
function drumScene(context: Konva.Context, shape: Konva.Shape): void {
  const r = shape.getAttr('r') as number;
  const n = shape.getAttr('blades') as number;
  const outline = shape.getAttr('outline') as string;
  const colour = shape.stroke() as string;
  drawRing(context, r, outline, 1);
  context.beginPath();
  for (let i = 0; i < n; i++) {
    const a = (i * 2 * Math.PI) / n;
    const cos = Math.cos(a);
    const sin = Math.sin(a);
    context.moveTo(r * 0.62 * cos, r * 0.62 * sin);
    context.lineTo(r * 0.95 * cos - r * 0.14 * sin, r * 0.95 * sin + r * 0.14 * cos);
  }
  context.setAttr('lineCap', 'round');
  context.setAttr('lineWidth', shape.strokeWidth());
  context.setAttr('strokeStyle', colour);
  context.stroke();
  context.setAttr('lineCap', 'butt');
  drawRing(context, r * 0.5, colour, 1);
  drawDisc(context, 0, 0, Math.max(2, r * 0.16), outline);
}

/** A drum of many short forward-curved blades (sirocco and centrifugal wheels). */
export function drum(x: number, y: number, r: number, angle: number, blades: number, colour: string, stroke: string) {
  return <Shape name="fan-rotor" x={x} y={y} rotation={angle} r={r} blades={blades} sceneFunc={drumScene} stroke={colour} outline={stroke} strokeWidth={Math.max(1.5, r * 0.08)} />;
}

export const FAN_LOOKS: { light: Look; dark: Look } = {
  light: { outline: '#334155', housing: '#e2e8f0', face: '#f8fafc', text: '#0f172a', card: '#ffffff', muted: '#64748b' },
  dark: { outline: '#cbd5e1', housing: '#334155', face: '#0f172a', text: '#f1f5f9', card: '#1e293b', muted: '#94a3b8' },
};

/**
 * Only a fan that something can start turns: a bound tag or a stored running
 * value. Asked for every component on every frame, so it allocates nothing.
 */
export function fanMayTurn(c: PageComponent): boolean {
  const tags = c.tags;
  if (tags) for (const role in tags) if (!NON_TAG_KEYS.has(role) && typeof tags[role] === 'string' && tags[role] !== '') return true;
  return (num(c.val) ?? 0) > 0;
}

/** What every rotating fan shares: its looks, the clock while it may turn, no disable/hide rule. */
export const ROTATING: Partial<DescriptorInput> = { looks: FAN_LOOKS, animates: fanMayTurn, conditionExempt: true };

/** A read value as text: numbers with `decimals` places and the unit, "---" when there is none. */
export function numberText(v: unknown, decimals = 1, unit = ''): string {
  if (v === null || v === undefined || v === '') return '---';
  const n = num(v);
  const body = n === null ? String(v) : n.toFixed(decimals);
  return unit ? `${body}${unit}` : body;
}
