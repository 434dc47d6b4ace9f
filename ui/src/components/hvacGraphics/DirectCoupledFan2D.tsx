// A direct-coupled fan: the centrifugal fan with its motor on the same shaft
// beside it, the motor's band lit in the fan's state colour.
import { Group, Line, Rect, Text } from 'react-konva';
import { defineComponent } from '../descriptor';
import { fanState, ROTATING, stateColour } from '../fans/fanDrawing';
import { STS } from '../roles';
import type { Drawer } from '../types';
import { scrollFan } from './CentrifugalFan2D';
import { HVAC_LOOKS } from './hvacDrawing';

const draw: Drawer = (c, w, h, ctx) => {
  const colour = stateColour(fanState(ctx));
  const fw = w * 0.72;
  const mx = fw + 2;
  const mw = w - mx - 2;
  const my = h * 0.42;
  const mh = h * 0.32;
  return (
    <Group>
      {scrollFan(c, fw, h, ctx)}
      <Line points={[fw * 0.55, my + mh / 2, mx, my + mh / 2]} stroke={ctx.look.outline} strokeWidth={3} />
      <Rect x={mx} y={my} width={mw} height={mh} cornerRadius={3} fill={ctx.look.housing} stroke={ctx.look.outline} strokeWidth={1.5} />
      <Rect x={mx} y={my + mh * 0.78} width={mw} height={mh * 0.22} fill={colour} />
      <Text x={mx} y={my} width={mw} height={mh * 0.78} text="M" align="center" verticalAlign="middle" fontStyle="bold" fontSize={Math.max(9, mh * 0.45)} fill={ctx.look.text} />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...ROTATING,
  type: 'DirectCoupledFan2D',
  caption: 'components.type.DirectCoupledFan2D',
  palette: { group: 'hvacGraphics', rank: 6 },
  size: [130, 100],
  roles: STS,
  looks: HVAC_LOOKS,
  draw,
});
