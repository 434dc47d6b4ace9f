// Shared parts of the fan drawings: the running/stopped/fault colours, the
// rotor that turns while the fan runs, and the facts every rotating fan has.
import Konva from 'konva';
import { Circle, Group, Shape } from 'react-konva';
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

/** The angle of a fan's rotor in a drawing context. */
export function rotorAngle(ctx: DrawContext, speedFromVal = false): number {
  if (!ctx.monitoring) return 0;
  return fanAngle(fanRpm(ctx.on, ctx.read('val'), speedFromVal), ctx.now);
}

/** The outline of a rotor blade of radius 1 as Konva's closed curve of tension 0.3 makes it: a start and then cubic segments. */
const BLADE_CURVE = (() => {
  const pts = [0, 0, 0.3, -0.28, 0.92, -0.22, 0.95, 0.12, 0.35, 0.12];
  return [pts[0], pts[1], ...new Konva.Line({ points: pts, closed: true, tension: 0.3 }).getTensionPoints()];
})();

/**
 * The blades of a rotor, each filled and outlined in turn as separate curved
 * shapes would be, about the centre of the shape's box: the blades take the
 * state colour, so as one shape they cost one live shape on an update.
 */
function rotorBlades(context: Konva.Context, shape: Konva.Shape): void {
  const n = shape.getAttr('blades') as number;
  const r = shape.width() / 2;
  const c = BLADE_CURVE;
  for (let i = 0; i < n; i++) {
    const a = (i * 2 * Math.PI) / n;
    const cos = Math.cos(a) * r;
    const sin = Math.sin(a) * r;
    const px = (k: number) => r + c[k] * cos - c[k + 1] * sin;
    const py = (k: number) => r + c[k] * sin + c[k + 1] * cos;
    context.beginPath();
    context.moveTo(px(0), py(0));
    for (let k = 2; k + 5 < c.length; k += 6) context.bezierCurveTo(px(k), py(k), px(k + 2), py(k + 2), px(k + 4), py(k + 4));
    context.closePath();
    context.fillStrokeShape(shape);
  }
}

/** A rotor of curved blades about (x, y), turned by `angle`; named "fan-rotor" so its turn can be read off the stage. */
export function rotor(x: number, y: number, r: number, angle: number, blades: number, fill: string, stroke: string) {
  return (
    <Group name="fan-rotor" x={x} y={y} rotation={angle}>
      <Shape name="rotor-blades" x={-r} y={-r} width={2 * r} height={2 * r} blades={blades} sceneFunc={rotorBlades} fill={fill} stroke={stroke} strokeWidth={1} />
      <Circle radius={Math.max(2, r * 0.2)} fill={stroke} />
    </Group>
  );
}

/**
 * The blades of a drum as one path about the centre of the shape's box: the
 * blades take the state colour, so as one shape they cost one live shape on
 * an update instead of one each.
 */
function drumBlades(context: Konva.Context, shape: Konva.Shape): void {
  const n = shape.getAttr('blades') as number;
  const r = shape.width() / 2;
  context.beginPath();
  for (let i = 0; i < n; i++) {
    const a = (i * 2 * Math.PI) / n;
    const cos = Math.cos(a);
    const sin = Math.sin(a);
    const at = (px: number, py: number): [number, number] => [r + px * cos - py * sin, r + px * sin + py * cos];
    context.moveTo(...at(r * 0.62, 0));
    context.lineTo(...at(r * 0.95, r * 0.14));
  }
  context.strokeShape(shape);
}

/** A drum of many short forward-curved blades (sirocco and centrifugal wheels). */
export function drum(x: number, y: number, r: number, angle: number, blades: number, colour: string, stroke: string) {
  return (
    <Group name="fan-rotor" x={x} y={y} rotation={angle}>
      <Circle radius={r} stroke={stroke} strokeWidth={1} />
      <Shape name="drum-blades" x={-r} y={-r} width={2 * r} height={2 * r} blades={blades} sceneFunc={drumBlades} stroke={colour} strokeWidth={Math.max(1.5, r * 0.08)} lineCap="round" />
      <Circle radius={r * 0.5} stroke={colour} strokeWidth={1} />
      <Circle radius={Math.max(2, r * 0.16)} fill={stroke} />
    </Group>
  );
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
