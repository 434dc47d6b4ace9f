// An axial fan seen face on: four blades in a round housing whose ring shows
// running, stopped or fault.
import { Circle, Group } from 'react-konva';
import { defineComponent } from '../descriptor';
import { STS_VAL_ALARM } from '../roles';
import type { Drawer } from '../types';
import { fanState, ROTATING, rotor, rotorAngle, stateColour } from './fanDrawing';

const draw: Drawer = (_c, w, h, ctx) => {
  const r = Math.min(w, h) / 2 - 2;
  const colour = stateColour(fanState(ctx));
  return (
    <Group>
      <Circle x={w / 2} y={h / 2} radius={r} fill={ctx.look.housing} stroke={colour} strokeWidth={Math.max(2, r * 0.1)} />
      <Circle x={w / 2} y={h / 2} radius={r * 0.86} fill={ctx.look.face} stroke={ctx.look.outline} strokeWidth={1} />
      {rotor(w / 2, h / 2, r * 0.8, rotorAngle(ctx), 4, colour, ctx.look.outline)}
    </Group>
  );
};

export const descriptor = defineComponent({
  ...ROTATING,
  type: 'Fan',
  caption: 'components.type.Fan',
  palette: { group: 'fans', rank: 1 },
  size: [80, 80],
  roles: STS_VAL_ALARM,
  draw,
});
