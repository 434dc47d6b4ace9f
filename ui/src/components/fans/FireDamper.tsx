// A fire damper: louvres in a square frame, open (edge on, green) while its
// state is on and shut (a grey wall) otherwise, marked "FD".
import { Group, Rect, Text } from 'react-konva';
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import type { Drawer } from '../types';
import { louvres } from './damperDrawing';
import { FAN_LOOKS, RUN, STOP } from './fanDrawing';

const draw: Drawer = (_c, w, h, ctx) => {
  const fill = ctx.on ? RUN : STOP;
  const tag = Math.min(16, h * 0.22);
  return (
    <Group>
      <Rect width={w} height={h} cornerRadius={3} fill={ctx.look.face} stroke={ctx.look.outline} strokeWidth={3} />
      {louvres(3, 3, w - 6, h - tag - 6, ctx.on ? 1 : 0, fill, ctx.look.outline, 4)}
      <Rect x={0} y={h - tag - 2} width={w} height={tag + 2} fill={ctx.look.outline} cornerRadius={[0, 0, 3, 3]} />
      <Text y={h - tag - 1} width={w} height={tag} text="FD" align="center" verticalAlign="middle" fontStyle="bold" fontSize={tag * 0.8} fill={ctx.look.face} />
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'FireDamper',
  caption: 'components.type.FireDamper',
  palette: { group: 'fans', rank: 7 },
  size: [70, 70],
  roles: STS,
  conditionExempt: true,
  looks: FAN_LOOKS,
  draw,
});
