// A round fire damper: one disc blade in a circular frame, seen edge on while
// open (green) and full face while shut (grey).
import { Circle, Ellipse, Group, Line, Text } from 'react-konva';
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import type { Drawer } from '../types';
import { FAN_LOOKS, RUN, STOP } from './fanDrawing';

const draw: Drawer = (_c, w, h, ctx) => {
  const r = Math.min(w, h) / 2 - 2;
  const fill = ctx.on ? RUN : STOP;
  return (
    <Group>
      <Circle x={w / 2} y={h / 2} radius={r} fill={ctx.look.face} stroke={ctx.look.outline} strokeWidth={3} />
      <Ellipse name="damper-blades" x={w / 2} y={h / 2} radiusX={ctx.on ? Math.max(2, r * 0.12) : r * 0.82} radiusY={r * 0.82} fill={fill} />
      <Line points={[w / 2, h / 2 - r, w / 2, h / 2 + r]} stroke={ctx.look.outline} strokeWidth={1.5} />
      <Text x={w / 2 + (ctx.on ? r * 0.18 : -r * 0.4)} y={h / 2 + r * 0.3} width={r * 0.8} text="FD" fontStyle="bold" fontSize={Math.max(8, r * 0.32)} fill={ctx.on ? ctx.look.text : '#ffffff'} />
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'CircularFireDamper',
  caption: 'components.type.CircularFireDamper',
  palette: { group: 'fans', rank: 8 },
  size: [70, 70],
  roles: STS,
  conditionExempt: true,
  looks: FAN_LOOKS,
  draw,
});
