import { Circle, Group, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import type { Drawer } from '../types';
import { OFF, ON, switchFacts } from './buttonParts';

const draw: Drawer = (_c, w, h, ctx) => {
  const r = h / 2;
  return (
    <Group>
      <Rect width={w} height={h} cornerRadius={r} fill={ctx.on ? ON : OFF} />
      <Circle x={ctx.on ? w - r : r} y={r} radius={r - 3} fill="#ffffff" />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...switchFacts,
  type: 'ToggleSwitch',
  caption: 'components.type.ToggleSwitch',
  palette: { group: 'buttons', rank: 7 },
  size: [80, 40],
  draw,
});
