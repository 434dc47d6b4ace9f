// Outside the palette: an air-handler fan wheel that turns while its value is
// above 0, at the value's speed when it is above 1 (rpm).
import { Circle, Group } from 'react-konva';
import { defineComponent } from '../descriptor';
import { VAL } from '../roles';
import type { Drawer } from '../types';
import { drum, fanState, ROTATING, rotorAngle, stateColour } from './fanDrawing';

const draw: Drawer = (_c, w, h, ctx) => {
  const colour = stateColour(fanState(ctx));
  const r = Math.min(w, h) / 2 - 2;
  return (
    <Group>
      <Circle x={w / 2} y={h / 2} radius={r} fill={ctx.look.housing} stroke={colour} strokeWidth={2.5} />
      {drum(w / 2, h / 2, r * 0.85, rotorAngle(ctx, true), 16, colour, ctx.look.outline)}
    </Group>
  );
};

export const descriptor = defineComponent({
  ...ROTATING,
  type: 'HVACFanAnimated',
  size: [80, 80],
  roles: VAL,
  draw,
});
