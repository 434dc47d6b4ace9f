import { Circle, Group, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import type { Drawer } from '../types';
import { ON, switchFacts } from './buttonParts';

/** A lever in a plate, up when on. */
const draw: Drawer = (_c, w, h, ctx) => (
  <Group>
    <Rect width={w} height={h} cornerRadius={6} fill="#e2e8f0" stroke="#64748b" />
    <Rect x={w * 0.3} y={h * 0.15} width={w * 0.4} height={h * 0.7} cornerRadius={w * 0.2} fill="#334155" />
    <Circle x={w / 2} y={ctx.on ? h * 0.3 : h * 0.7} radius={w * 0.18} fill={ctx.on ? ON : '#ef4444'} />
  </Group>
);

export const descriptor = defineComponent({
  ...switchFacts,
  type: 'Switch',
  caption: 'components.type.Switch',
  palette: { group: 'buttons', rank: 3 },
  size: [60, 90],
  draw,
});
