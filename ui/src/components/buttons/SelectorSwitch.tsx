import { Circle, Group, Line } from 'react-konva';
import { defineComponent } from '../descriptor';
import type { Drawer } from '../types';
import { ON, switchFacts } from './buttonParts';

/** A knob turned 45° right when on, left when off. */
const draw: Drawer = (_c, w, h, ctx) => {
  const r = Math.min(w, h) / 2;
  const a = ((ctx.on ? 45 : -45) * Math.PI) / 180;
  return (
    <Group>
      <Circle x={w / 2} y={h / 2} radius={r - 2} fill="#1e293b" stroke="#94a3b8" strokeWidth={2} />
      <Line points={[w / 2 - Math.sin(a) * (r - 8), h / 2 + Math.cos(a) * (r - 8), w / 2 + Math.sin(a) * (r - 8), h / 2 - Math.cos(a) * (r - 8)]} stroke={ctx.on ? ON : '#e2e8f0'} strokeWidth={Math.max(4, r / 4)} lineCap="round" />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...switchFacts,
  type: 'SelectorSwitch',
  caption: 'components.type.SelectorSwitch',
  palette: { group: 'buttons', rank: 8 },
  size: [70, 70],
  draw,
});
