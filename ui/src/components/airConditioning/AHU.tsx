// Outside the palette: an air handling unit: filter, coil and supply fan in
// one casing, the fan turning while running and the casing edged red on a
// fault (alarm above 0).
import { Group, Line, Rect, Text } from 'react-konva';
import { defineComponent } from '../descriptor';
import { fanState, ROTATING, rotor, rotorAngle, stateColour } from '../fans/fanDrawing';
import { STS_VAL_ALARM } from '../roles';
import type { Drawer } from '../types';
import { VALVE_LOOKS } from './valveDrawing';

const draw: Drawer = (_c, w, h, ctx) => {
  const colour = stateColour(fanState(ctx));
  const th = Math.min(18, h * 0.2);
  const bh = h - th;
  const pleats: number[] = [];
  for (let i = 0; i <= 8; i++) pleats.push(i % 2 === 0 ? w * 0.08 : w * 0.18, th + 4 + ((bh - 8) * i) / 8);
  const coil: number[] = [];
  for (let i = 0; i <= 6; i++) coil.push(i % 2 === 0 ? w * 0.3 : w * 0.42, th + 4 + ((bh - 8) * i) / 6);
  const r = Math.min(bh * 0.38, w * 0.2);
  return (
    <Group>
      <Rect width={w} height={h} cornerRadius={4} fill={ctx.look.housing} stroke={colour} strokeWidth={2.5} />
      <Rect width={w} height={th} cornerRadius={[4, 4, 0, 0]} fill={colour} />
      <Text width={w} height={th} text="AHU" align="center" verticalAlign="middle" fontStyle="bold" fontSize={th * 0.7} fill="#ffffff" />
      <Line points={pleats} stroke={ctx.look.muted} strokeWidth={1.5} />
      <Line points={coil} stroke={ctx.on ? '#3b82f6' : ctx.look.muted} strokeWidth={2} lineJoin="round" />
      <Line points={[w * 0.5, th, w * 0.5, h]} stroke={ctx.look.muted} strokeWidth={1} dash={[3, 3]} />
      {rotor(w * 0.74, th + bh / 2, r, rotorAngle(ctx), 4, colour, ctx.look.outline)}
    </Group>
  );
};

export const descriptor = defineComponent({
  ...ROTATING,
  type: 'AHU',
  size: [160, 90],
  roles: STS_VAL_ALARM,
  looks: VALVE_LOOKS,
  conditionExempt: false,
  draw,
});
