import { Group, Rect, Text } from 'react-konva';
import { defineComponent } from '../descriptor';
import type { Drawer } from '../types';
import { OFF, ON, switchFacts } from './buttonParts';

const draw: Drawer = (_c, w, h, ctx) => (
  <Group>
    <Rect width={w} height={h} cornerRadius={4} fill="#1e293b" stroke="#475569" />
    <Rect x={ctx.on ? w / 2 : 2} y={2} width={w / 2 - 2} height={h - 4} cornerRadius={3} fill={ctx.on ? ON : OFF} />
    <Text x={ctx.on ? 2 : w / 2} width={w / 2 - 2} height={h} text={ctx.on ? 'ON' : 'OFF'} align="center" verticalAlign="middle" fill="#cbd5e1" fontSize={Math.min(14, h / 2.5)} />
  </Group>
);

export const descriptor = defineComponent({
  ...switchFacts,
  type: 'SlideSwitch',
  caption: 'components.type.SlideSwitch',
  palette: { group: 'buttons', rank: 13 },
  size: [90, 40],
  draw,
});
