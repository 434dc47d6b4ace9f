// A duct temperature sensor: its head outside the duct wall and the probe
// reaching into the air stream, with its value when set to show it.
import { Circle, Group, Line, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import { VAL } from '../roles';
import type { Drawer } from '../types';
import { sensorValue } from './sensorDrawing';
import { VALVE_LOOKS } from './valveDrawing';

const draw: Drawer = (c, w, h, ctx) => {
  const showing = c.useValTag === true;
  const sh = showing ? h * 0.62 : h;
  const wall = sh * 0.42;
  return (
    <Group>
      <Rect x={w * 0.3} y={2} width={w * 0.4} height={wall - 6} cornerRadius={3} fill={ctx.look.housing} stroke={ctx.look.outline} strokeWidth={1.5} />
      <Line points={[0, wall, w, wall]} stroke={ctx.look.muted} strokeWidth={3} />
      <Line points={[w / 2, wall - 4, w / 2, sh - 6]} stroke={ctx.look.outline} strokeWidth={Math.max(2.5, w * 0.05)} lineCap="round" />
      <Circle x={w / 2} y={sh - 6} radius={Math.max(2.5, w * 0.06)} fill="#ef4444" />
      {sensorValue(c, ctx, 0, sh, w, h - sh)}
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'DuctTempSensor',
  caption: 'components.type.DuctTempSensor',
  palette: { group: 'airConditioning', rank: 4 },
  size: [60, 70],
  roles: VAL,
  conditionExempt: true,
  looks: VALVE_LOOKS,
  draw,
  settings: ['useValTag', 'fontSize', 'textColor'],
});
