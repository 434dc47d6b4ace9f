// The control valve drawings: bodies of two or three ports under an
// actuator, green while open (on) and grey while shut.
import { Circle, Group, Line, Rect } from 'react-konva';
import { RUN, STOP } from '../fans/fanDrawing';
import type { DrawContext } from '../types';

/** A valve body of `ports` triangles meeting at the seat, with its stem and actuator box. */
export function valveBody(w: number, h: number, ctx: DrawContext, ports: 2 | 3, actuatorH = 0.15) {
  const cy = ports === 3 ? h * 0.55 : h * 0.65;
  const half = Math.min(w / 2, h * 0.33);
  const fill = ctx.on ? RUN : STOP;
  const body = { fill, stroke: ctx.look.outline, strokeWidth: 2, closed: true, lineJoin: 'round' as const };
  const cx = w / 2;
  // With a third port the side cones narrow so that the lower cone meets them only at the seat.
  const side = ports === 3 ? 0.55 : 0.8;
  return (
    <Group>
      <Line points={[cx - half, cy - half * side, cx, cy, cx - half, cy + half * side]} {...body} />
      <Line points={[cx + half, cy - half * side, cx, cy, cx + half, cy + half * side]} {...body} />
      {ports === 3 && <Line points={[cx - half * side, cy + half, cx, cy, cx + half * side, cy + half]} {...body} />}
      <Line points={[cx, cy, cx, h * (0.05 + actuatorH)]} stroke={ctx.look.outline} strokeWidth={2} />
      <Rect x={cx - half * 0.6} y={h * 0.05} width={half * 1.2} height={h * actuatorH} cornerRadius={2} fill={ctx.look.actuator} stroke={ctx.look.outline} strokeWidth={1} />
      <Circle x={cx} y={cy} radius={Math.max(2, half * 0.12)} fill={ctx.look.outline} />
    </Group>
  );
}

export const VALVE_LOOKS = {
  light: { outline: '#334155', actuator: '#cbd5e1', text: '#0f172a', panel: '#ffffff', housing: '#e2e8f0', face: '#f8fafc', muted: '#64748b', card: '#ffffff' },
  dark: { outline: '#e2e8f0', actuator: '#475569', text: '#f1f5f9', panel: '#1e293b', housing: '#334155', face: '#0f172a', muted: '#94a3b8', card: '#1e293b' },
};
