// A room temperature sensor: a round sensing head on its wall plate, with
// its value beside it when set to show it.
import { Circle, Group, Line, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import { VAL } from '../roles';
import type { Drawer } from '../types';
import { sensorValue } from './sensorDrawing';
import { VALVE_LOOKS } from './valveDrawing';

const draw: Drawer = (c, w, h, ctx) => {
  const showing = c.useValTag === true;
  const sh = showing ? h * 0.62 : h;
  const r = Math.min(w, sh) * 0.34;
  return (
    <Group>
      <Rect x={w / 2 - r * 1.2} y={sh / 2 - r * 1.2} width={r * 2.4} height={r * 2.4} cornerRadius={4} fill={ctx.look.housing} stroke={ctx.look.outline} strokeWidth={1.5} />
      <Circle x={w / 2} y={sh / 2} radius={r} fill={ctx.look.panel} stroke={ctx.look.outline} strokeWidth={1.5} />
      <Line points={[w / 2, sh / 2 - r * 0.6, w / 2, sh / 2 + r * 0.3]} stroke="#ef4444" strokeWidth={Math.max(2, r * 0.2)} lineCap="round" />
      <Circle x={w / 2} y={sh / 2 + r * 0.4} radius={Math.max(2, r * 0.22)} fill="#ef4444" />
      {sensorValue(c, ctx, 0, sh, w, h - sh)}
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'Sensor',
  caption: 'components.type.Sensor',
  palette: { group: 'airConditioning', rank: 3 },
  size: [60, 60],
  roles: VAL,
  conditionExempt: true,
  looks: VALVE_LOOKS,
  draw,
  settings: ['useValTag', 'fontSize', 'textColor'],
});
