// Outside the palette: an electric heat pump's outdoor unit: a cabinet with
// its large fan behind a guard, turning while running, red-edged on a fault.
import { Circle, Group, Line, Rect, Text } from 'react-konva';
import { defineComponent } from '../descriptor';
import { fanState, ROTATING, rotor, rotorAngle, stateColour } from '../fans/fanDrawing';
import { STS_VAL_ALARM } from '../roles';
import type { Drawer } from '../types';
import { VALVE_LOOKS } from './valveDrawing';

const draw: Drawer = (_c, w, h, ctx) => {
  const colour = stateColour(fanState(ctx));
  const r = Math.min(w * 0.32, h * 0.38);
  const cx = w * 0.4;
  const fins = [];
  for (let y = 8; y < h - 6; y += 6) fins.push(<Line key={y} points={[w * 0.8, y, w - 5, y]} stroke={ctx.look.muted} strokeWidth={1} />);
  return (
    <Group>
      <Rect width={w} height={h - 4} cornerRadius={4} fill={ctx.look.housing} stroke={colour} strokeWidth={2.5} />
      <Circle x={cx} y={(h - 4) / 2} radius={r} fill={ctx.look.face} stroke={ctx.look.outline} strokeWidth={1.5} />
      {rotor(cx, (h - 4) / 2, r * 0.9, rotorAngle(ctx), 3, colour, ctx.look.outline)}
      <Circle x={cx} y={(h - 4) / 2} radius={r * 0.6} stroke={ctx.look.muted} strokeWidth={0.8} />
      {fins}
      <Text x={w * 0.78} y={h - 20} width={w * 0.22} text="EHP" align="center" fontStyle="bold" fontSize={Math.max(8, w * 0.08)} fill={ctx.look.text} />
      <Rect x={w * 0.08} y={h - 4} width={w * 0.15} height={4} fill={ctx.look.outline} />
      <Rect x={w * 0.77} y={h - 4} width={w * 0.15} height={4} fill={ctx.look.outline} />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...ROTATING,
  type: 'EHP',
  size: [110, 90],
  roles: STS_VAL_ALARM,
  looks: VALVE_LOOKS,
  conditionExempt: false,
  draw,
});
