// A variable air volume unit: a box with its round inlet collar and the
// damper blade inside, lit while the unit is in service.
import { Group, Line, Rect, Text } from 'react-konva';
import { defineComponent } from '../descriptor';
import { RUN, STOP } from '../fans/fanDrawing';
import { STS } from '../roles';
import type { Drawer } from '../types';
import { HVAC_LOOKS } from './hvacDrawing';

const draw: Drawer = (_c, w, h, ctx) => {
  const colour = ctx.on ? RUN : STOP;
  const cw = w * 0.18;
  const bx = cw;
  const bw = w - cw - 2;
  const bladeX = bx + bw * 0.25;
  const bh = h * 0.6;
  return (
    <Group>
      <Rect x={1} y={h * 0.28} width={cw} height={h * 0.44} fill={ctx.look.housing} stroke={ctx.look.outline} strokeWidth={1.5} />
      <Rect x={bx} y={2} width={bw} height={h - 4} cornerRadius={3} fill={ctx.look.housing} stroke={colour} strokeWidth={2.5} />
      <Line name="vav-blade" points={ctx.on ? [bladeX - bh * 0.15, h / 2 - bh / 2, bladeX + bh * 0.15, h / 2 + bh / 2] : [bladeX, h / 2 - bh / 2, bladeX, h / 2 + bh / 2]} stroke={colour} strokeWidth={3} lineCap="round" />
      <Text x={bx + bw * 0.4} width={bw * 0.6} height={h} text="VAV" align="center" verticalAlign="middle" fontStyle="bold" fontSize={Math.max(9, Math.min(h * 0.3, bw * 0.2))} fill={ctx.look.text} />
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'VAVBox2D',
  caption: 'components.type.VAVBox2D',
  palette: { group: 'hvacGraphics', rank: 10 },
  size: [110, 60],
  roles: STS,
  conditionExempt: true,
  looks: HVAC_LOOKS,
  draw,
});
