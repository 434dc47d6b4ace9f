// The controllers: a PLC rack, a DDC box, an inverter drive and a control
// cabinet, each with a run lamp in its state's colour (running, stopped, or
// fault when a bound alarm is on) and lit displays while running.
import type { ReactNode } from 'react';
import Konva from 'konva';
import { Circle, Group, Line, Rect, Shape } from 'react-konva';
import type { DescriptorInput } from '../descriptor';
import { RUN_COLOURS, runState, type RunState } from '../motors/runState';
import type { Drawer, DrawContext, Look } from '../types';

export const CONTROLLER_LOOKS: { light: Look; dark: Look } = {
  light: { case: '#e2e8f0', module: '#cbd5e1', face: '#f8fafc', rail: '#94a3b8', outline: '#334155', dark: '#1e293b', screenOff: '#334155', unlit: '#94a3b8' },
  dark: { case: '#475569', module: '#334155', face: '#64748b', rail: '#64748b', outline: '#e2e8f0', dark: '#0f172a', screenOff: '#1e293b', unlit: '#475569' },
};

/** The lit screen colour while running. */
export const SCREEN_ON = '#0ea5e9';

function led(key: string, x: number, y: number, r: number, fill: string, ctx: DrawContext): ReactNode {
  return <Circle key={key} x={x} y={y} radius={r} fill={fill} stroke={ctx.look.outline} strokeWidth={0.5} />;
}

function runLamp(x: number, y: number, r: number, ctx: DrawContext, state: RunState): ReactNode {
  return <Circle key="run" name="status-lamp" x={x} y={y} radius={r} fill={RUN_COLOURS[state]} stroke={ctx.look.outline} strokeWidth={0.75} runState={state} />;
}

/** Round lamps (or rings, without a fill) of one colour at the centres in `lamps`, each filled and outlined in turn. */
export function lamps(context: Konva.Context, shape: Konva.Shape): void {
  const at = shape.getAttr('lamps') as number[];
  const r = shape.getAttr('lampRadius') as number;
  for (let i = 0; i + 1 < at.length; i += 2) {
    context.beginPath();
    context.arc(at[i], at[i + 1], r, 0, Math.PI * 2, false);
    context.closePath();
    context.fillStrokeShape(shape);
  }
}

const plc: Drawer = (_c, w, h, ctx) => {
  const L = ctx.look;
  const state = runState(ctx);
  const on = state === 'running';
  const o = { stroke: L.outline, strokeWidth: 1 };
  const top = h * 0.1;
  const mh = h * 0.8;
  const slots = 6;
  const sw = (w * 0.94) / slots;
  const ioR = Math.max(1.2, sw * 0.1);
  const lit: number[] = [];
  const parts: ReactNode[] = [<Rect key="rail" x={0} y={h * 0.45} width={w} height={h * 0.1} fill={L.rail} {...o} />];
  for (let i = 0; i < slots; i++) {
    const x = w * 0.03 + i * sw;
    const power = i === 0;
    const cpu = i === 1;
    parts.push(<Rect key={`m${i}`} x={x} y={top} width={sw - 1.5} height={mh} cornerRadius={2} fill={power ? L.dark : cpu ? L.face : L.module} {...o} />);
    if (power) parts.push(<Rect key="psu-vent" x={x + sw * 0.2} y={top + mh * 0.55} width={sw * 0.55} height={mh * 0.3} fill={L.module} />);
    else if (cpu) {
      parts.push(runLamp(x + sw * 0.32, top + mh * 0.12, Math.max(1.8, sw * 0.14), ctx, state));
      parts.push(led('err', x + sw * 0.66, top + mh * 0.12, Math.max(1.8, sw * 0.14), state === 'fault' ? RUN_COLOURS.fault : L.unlit, ctx));
      parts.push(<Rect key="key" x={x + sw * 0.25} y={top + mh * 0.6} width={sw * 0.45} height={mh * 0.14} cornerRadius={1} fill={L.dark} />);
    } else
      for (let j = 0; j < 4; j++) {
        const at = [x + sw * 0.5, top + mh * (0.12 + j * 0.1)];
        parts.push(led(`io${i}${j}`, at[0], at[1], ioR, L.unlit, ctx));
        if ((i + j) % 2 === 0) lit.push(...at);
      }
  }
  // The lit I/O lamps over their unlit ones, as one shape: one live shape as the state changes.
  if (on) parts.push(<Shape key="io-lit" name="io-lit" width={w} height={h} lamps={lit} lampRadius={ioR} sceneFunc={lamps} fill="#84cc16" stroke={L.outline} strokeWidth={0.5} />);
  return <Group>{parts}</Group>;
};

const ddc: Drawer = (_c, w, h, ctx) => {
  const L = ctx.look;
  const state = runState(ctx);
  const o = { stroke: L.outline, strokeWidth: 1.2 };
  const terms: ReactNode[] = [];
  const n = 8;
  for (let i = 0; i < n; i++) {
    const x = w * 0.1 + (i * w * 0.8) / n;
    terms.push(<Rect key={`t${i}`} x={x} y={h * 0.04} width={(w * 0.8) / n - 1} height={h * 0.1} fill="#16a34a" {...o} strokeWidth={0.5} />);
    terms.push(<Rect key={`b${i}`} x={x} y={h * 0.86} width={(w * 0.8) / n - 1} height={h * 0.1} fill="#16a34a" {...o} strokeWidth={0.5} />);
  }
  return (
    <Group>
      <Rect x={w * 0.04} y={h * 0.12} width={w * 0.92} height={h * 0.76} cornerRadius={4} fill={L.case} {...o} />
      {terms}
      <Rect name="screen" x={w * 0.14} y={h * 0.22} width={w * 0.56} height={h * 0.26} cornerRadius={2} fill={state === 'running' ? SCREEN_ON : L.screenOff} {...o} />
      {runLamp(w * 0.82, h * 0.28, Math.max(2, Math.min(w, h) * 0.05), ctx, state)}
      {led('com', w * 0.82, h * 0.42, Math.max(2, Math.min(w, h) * 0.04), state === 'running' ? '#f59e0b' : L.unlit, ctx)}
      {[0, 1, 2, 3].map((i) => (
        <Rect key={`k${i}`} x={w * 0.14 + i * w * 0.15} y={h * 0.58} width={w * 0.11} height={h * 0.1} cornerRadius={2} fill={L.module} {...o} strokeWidth={0.75} />
      ))}
    </Group>
  );
};

const inverter: Drawer = (_c, w, h, ctx) => {
  const L = ctx.look;
  const state = runState(ctx);
  const o = { stroke: L.outline, strokeWidth: 1.2 };
  const vents: ReactNode[] = [];
  for (let i = 0; i < 4; i++) vents.push(<Line key={`v${i}`} points={[w * 0.2, h * (0.06 + i * 0.03), w * 0.8, h * (0.06 + i * 0.03)]} stroke={L.outline} strokeWidth={1} opacity={0.6} />);
  for (let i = 0; i < 5; i++) vents.push(<Line key={`f${i}`} points={[w * (0.2 + i * 0.15), h * 0.84, w * (0.2 + i * 0.15), h * 0.95]} stroke={L.outline} strokeWidth={1.5} opacity={0.6} />);
  return (
    <Group>
      <Rect x={w * 0.06} y={0} width={w * 0.88} height={h} cornerRadius={4} fill={L.case} {...o} />
      {vents}
      <Rect x={w * 0.16} y={h * 0.22} width={w * 0.68} height={h * 0.56} cornerRadius={3} fill={L.dark} {...o} />
      <Rect name="screen" x={w * 0.24} y={h * 0.27} width={w * 0.52} height={h * 0.14} cornerRadius={2} fill={state === 'running' ? SCREEN_ON : L.screenOff} />
      {runLamp(w * 0.3, h * 0.48, Math.max(2, w * 0.045), ctx, state)}
      {led('fwd', w * 0.5, h * 0.48, Math.max(2, w * 0.045), state === 'running' ? '#f59e0b' : L.unlit, ctx)}
      {led('alm', w * 0.7, h * 0.48, Math.max(2, w * 0.045), state === 'fault' ? RUN_COLOURS.fault : L.unlit, ctx)}
      <Circle x={w * 0.5} y={h * 0.64} radius={Math.min(w, h) * 0.09} fill={L.module} stroke={L.face} strokeWidth={1.5} />
      <Circle x={w * 0.27} y={h * 0.64} radius={Math.min(w, h) * 0.045} fill="#16a34a" />
      <Circle x={w * 0.73} y={h * 0.64} radius={Math.min(w, h) * 0.045} fill="#dc2626" />
    </Group>
  );
};

const panel: Drawer = (_c, w, h, ctx) => {
  const L = ctx.look;
  const state = runState(ctx);
  const o = { stroke: L.outline, strokeWidth: 1.2 };
  const r = Math.max(2.5, Math.min(w, h) * 0.05);
  return (
    <Group>
      <Rect x={w * 0.04} y={0} width={w * 0.92} height={h * 0.93} cornerRadius={2} fill={L.case} {...o} />
      <Rect x={w * 0.08} y={h * 0.03} width={w * 0.41} height={h * 0.86} fill={L.face} {...o} />
      <Rect x={w * 0.51} y={h * 0.03} width={w * 0.41} height={h * 0.86} fill={L.face} {...o} />
      <Rect x={w * 0.02} y={h * 0.93} width={w * 0.96} height={h * 0.07} fill={L.dark} {...o} />
      <Rect x={w * 0.15} y={h * 0.08} width={w * 0.27} height={h * 0.07} fill={L.module} {...o} strokeWidth={0.75} />
      {/* Pilot lamps: run, stop, fault; only the lamp of the state is lit. */}
      <Group name="status-lamp" runState={state}>
        {led('p-run', w * 0.18, h * 0.25, r, state === 'running' ? RUN_COLOURS.running : L.unlit, ctx)}
        {led('p-stop', w * 0.29, h * 0.25, r, state === 'stopped' ? '#f59e0b' : L.unlit, ctx)}
        {led('p-fault', w * 0.4, h * 0.25, r, state === 'fault' ? RUN_COLOURS.fault : L.unlit, ctx)}
      </Group>
      <Rect x={w * 0.58} y={h * 0.14} width={w * 0.27} height={h * 0.16} cornerRadius={2} fill={state === 'running' ? SCREEN_ON : L.screenOff} {...o} strokeWidth={0.75} />
      <Rect x={w * 0.44} y={h * 0.4} width={w * 0.03} height={h * 0.14} cornerRadius={1} fill={L.dark} />
      <Rect x={w * 0.53} y={h * 0.4} width={w * 0.03} height={h * 0.14} cornerRadius={1} fill={L.dark} />
      {[0.62, 0.7, 0.78].map((y) => (
        <Line key={y} points={[w * 0.14, h * y, w * 0.42, h * y]} stroke={L.outline} strokeWidth={1} opacity={0.5} />
      ))}
      {[0.62, 0.7, 0.78].map((y) => (
        <Line key={`r${y}`} points={[w * 0.58, h * y, w * 0.86, h * y]} stroke={L.outline} strokeWidth={1} opacity={0.5} />
      ))}
    </Group>
  );
};

export type ControllerKind = 'plc' | 'ddc' | 'inverter' | 'panel';

const DRAWINGS: Record<ControllerKind, Drawer> = { plc, ddc, inverter, panel };
const SIZES: Record<ControllerKind, readonly [number, number]> = { plc: [150, 100], ddc: [110, 110], inverter: [90, 130], panel: [100, 140] };

export function controllerFacts(kind: ControllerKind): Partial<DescriptorInput> {
  return { size: SIZES[kind], roles: ['sts'], looks: CONTROLLER_LOOKS, draw: DRAWINGS[kind] };
}
