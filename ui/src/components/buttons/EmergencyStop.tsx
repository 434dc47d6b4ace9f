import { Circle, Group, Text } from 'react-konva';
import { defineComponent } from '../descriptor';
import type { Drawer } from '../types';
import { switchFacts } from './buttonParts';

const draw: Drawer = (_c, w, h, ctx) => {
  const r = Math.min(w, h) / 2;
  return (
    <Group>
      <Circle x={w / 2} y={h / 2} radius={r - 1} fill="#facc15" />
      <Circle x={w / 2} y={h / 2} radius={r * 0.65} fill={ctx.on ? '#dc2626' : '#991b1b'} stroke="#7f1d1d" strokeWidth={2} />
      <Text width={w} height={h} text="STOP" align="center" verticalAlign="middle" fill="#fff" fontStyle="bold" fontSize={Math.max(8, r / 3)} />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...switchFacts,
  type: 'EmergencyStop',
  caption: 'components.type.EmergencyStop',
  palette: { group: 'buttons', rank: 11 },
  draw,
});
