// Outside the palette: a fan coil unit: a low cabinet with its discharge
// grille and fan, turning while running, red-edged on a fault.
import { Group, Line, Rect, Text } from 'react-konva';
import { defineComponent } from '../descriptor';
import { fanState, ROTATING, rotor, rotorAngle, stateColour } from '../fans/fanDrawing';
import { STS_VAL_ALARM } from '../roles';
import type { Drawer } from '../types';
import { VALVE_LOOKS } from './valveDrawing';

const draw: Drawer = (_c, w, h, ctx) => {
  const colour = stateColour(fanState(ctx));
  const slots = [];
  for (let x = w * 0.08; x < w * 0.6; x += 6) slots.push(<Line key={x} points={[x, 4, x, h * 0.22]} stroke={ctx.look.muted} strokeWidth={1.5} />);
  const r = Math.min(h * 0.3, w * 0.16);
  return (
    <Group>
      <Rect width={w} height={h} cornerRadius={5} fill={ctx.look.housing} stroke={colour} strokeWidth={2.5} />
      {slots}
      <Text x={4} y={h * 0.3} width={w * 0.6} height={h * 0.65} text="FCU" align="center" verticalAlign="middle" fontStyle="bold" fontSize={Math.max(9, h * 0.28)} fill={ctx.look.text} />
      {rotor(w * 0.8, h * 0.55, r, rotorAngle(ctx), 4, colour, ctx.look.outline)}
    </Group>
  );
};

export const descriptor = defineComponent({
  ...ROTATING,
  type: 'FCU',
  size: [120, 60],
  roles: STS_VAL_ALARM,
  looks: VALVE_LOOKS,
  conditionExempt: false,
  draw,
});
