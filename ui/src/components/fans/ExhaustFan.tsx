// A supply/exhaust wall fan: a square frame with a guard ring and a
// three-blade rotor.
import { Circle, Group, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import type { Drawer } from '../types';
import { fanState, ROTATING, rotor, rotorAngle, stateColour } from './fanDrawing';

const draw: Drawer = (_c, w, h, ctx) => {
  const colour = stateColour(fanState(ctx));
  const s = Math.min(w, h) - 4;
  const x = (w - s) / 2;
  const y = (h - s) / 2;
  return (
    <Group>
      <Rect x={x} y={y} width={s} height={s} cornerRadius={s * 0.08} fill={ctx.look.housing} stroke={colour} strokeWidth={2.5} />
      <Circle x={w / 2} y={h / 2} radius={s * 0.42} fill={ctx.look.face} stroke={ctx.look.outline} strokeWidth={1.5} />
      {rotor(w / 2, h / 2, s * 0.38, rotorAngle(ctx), 3, colour, ctx.look.outline)}
      <Circle x={w / 2} y={h / 2} radius={s * 0.28} stroke={ctx.look.muted} strokeWidth={0.8} />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...ROTATING,
  type: 'ExhaustFan',
  caption: 'components.type.ExhaustFan',
  palette: { group: 'fans', rank: 4 },
  size: [80, 80],
  roles: STS,
  draw,
});
