import { Group, Rect, Text } from 'react-konva';
import { defineComponent } from '../descriptor';
import type { Drawer } from '../types';
import { OFF, ON, switchFacts } from './buttonParts';

const draw: Drawer = (_c, w, h, ctx) => (
  <Group>
    <Rect width={w} height={h} cornerRadius={6} fill="#0f172a" stroke="#475569" />
    <Rect x={4} y={ctx.on ? 4 : h / 2} width={w - 8} height={h / 2 - 4} cornerRadius={4} fill={ctx.on ? ON : OFF} />
    <Text y={4} width={w} height={h / 2 - 4} text="I" align="center" verticalAlign="middle" fill="#f8fafc" />
    <Text y={h / 2} width={w} height={h / 2 - 4} text="O" align="center" verticalAlign="middle" fill="#f8fafc" />
  </Group>
);

export const descriptor = defineComponent({
  ...switchFacts,
  type: 'RockerSwitch',
  caption: 'components.type.RockerSwitch',
  palette: { group: 'buttons', rank: 12 },
  size: [50, 80],
  draw,
});
