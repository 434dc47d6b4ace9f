// A roof fan: a mushroom hood over its curb, the rotor seen through the
// opening under the hood.
import { Arc, Group, Line, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import type { Drawer } from '../types';
import { fanState, ROTATING, rotor, rotorAngle, stateColour } from './fanDrawing';

const draw: Drawer = (_c, w, h, ctx) => {
  const colour = stateColour(fanState(ctx));
  const r = Math.min(w * 0.2, h * 0.2);
  return (
    <Group>
      <Arc x={w / 2} y={h * 0.38} innerRadius={0} outerRadius={Math.min(w * 0.48, h * 0.36)} angle={180} rotation={180} fill={ctx.look.housing} stroke={ctx.look.outline} strokeWidth={1.5} />
      <Rect x={w * 0.22} y={h * 0.38} width={w * 0.56} height={h * 0.44} fill={ctx.look.face} stroke={ctx.look.outline} strokeWidth={1.5} />
      {rotor(w / 2, h * 0.6, r, rotorAngle(ctx), 4, colour, ctx.look.outline)}
      <Rect x={w * 0.22} y={h * 0.38} width={w * 0.56} height={h * 0.05} fill={colour} />
      <Line points={[0, h * 0.86, w, h * 0.86]} stroke={ctx.look.outline} strokeWidth={3} />
      <Line points={[w * 0.1, h * 0.94, w * 0.9, h * 0.94]} stroke={ctx.look.muted} strokeWidth={1} dash={[4, 4]} />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...ROTATING,
  type: 'RoofFan',
  caption: 'components.type.RoofFan',
  palette: { group: 'fans', rank: 6 },
  size: [80, 80],
  roles: STS,
  draw,
});
