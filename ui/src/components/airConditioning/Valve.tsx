// A valve: a bow-tie body under its actuator, filled green while open (on)
// and grey while shut.
import { Circle, Group, Line, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import type { Drawer } from '../types';

const draw: Drawer = (_c, w, h, ctx) => {
  const cy = h * 0.65;
  const half = Math.min(w / 2, h * 0.35);
  const fill = ctx.on ? '#22c55e' : '#64748b';
  const body = { fill, stroke: ctx.look.outline, strokeWidth: 2, closed: true, lineJoin: 'round' as const };
  return (
    <Group>
      <Line points={[w / 2 - half, cy - half * 0.8, w / 2, cy, w / 2 - half, cy + half * 0.8]} {...body} />
      <Line points={[w / 2 + half, cy - half * 0.8, w / 2, cy, w / 2 + half, cy + half * 0.8]} {...body} />
      <Line points={[w / 2, cy, w / 2, h * 0.2]} stroke={ctx.look.outline} strokeWidth={2} />
      <Rect x={w / 2 - half * 0.6} y={h * 0.05} width={half * 1.2} height={h * 0.15} cornerRadius={2} fill={ctx.look.actuator} stroke={ctx.look.outline} strokeWidth={1} />
      <Circle x={w / 2} y={cy} radius={Math.max(2, half * 0.12)} fill={ctx.look.outline} />
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'Valve',
  caption: 'components.type.Valve',
  palette: { group: 'airConditioning', rank: 1 },
  roles: ['sts', 'val'],
  conditionExempt: true,
  looks: { light: { outline: '#334155', actuator: '#cbd5e1' }, dark: { outline: '#e2e8f0', actuator: '#475569' } },
  draw,
});
