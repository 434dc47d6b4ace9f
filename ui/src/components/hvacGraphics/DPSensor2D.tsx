// A differential pressure switch: a housing marked ΔP with its two pressure
// ports, its indicator amber while the switch is made (sts on).
import { Circle, Group, Line, Rect, Text } from 'react-konva';
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import type { Drawer } from '../types';
import { HVAC_LOOKS } from './hvacDrawing';

export const DP_ON = '#f59e0b';

const draw: Drawer = (_c, w, h, ctx) => {
  const bh = h * 0.7;
  return (
    <Group>
      <Line points={[w * 0.3, bh, w * 0.3, h - 1]} stroke={ctx.look.outline} strokeWidth={2.5} />
      <Line points={[w * 0.7, bh, w * 0.7, h - 1]} stroke={ctx.look.outline} strokeWidth={2.5} />
      <Rect x={2} y={2} width={w - 4} height={bh - 2} cornerRadius={4} fill={ctx.look.panel} stroke={ctx.look.outline} strokeWidth={1.5} />
      <Text x={2} y={2} width={w - 4} height={bh - 2} text="ΔP" align="center" verticalAlign="middle" fontStyle="bold" fontSize={Math.max(9, Math.min(bh * 0.4, w * 0.3))} fill={ctx.look.text} />
      <Circle name="dp-led" x={w - 9} y={10} radius={Math.max(2.5, w * 0.06)} fill={ctx.on ? DP_ON : '#475569'} />
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'DPSensor2D',
  caption: 'components.type.DPSensor2D',
  palette: { group: 'hvacGraphics', rank: 12 },
  size: [60, 60],
  roles: STS,
  conditionExempt: true,
  looks: HVAC_LOOKS,
  draw,
});
