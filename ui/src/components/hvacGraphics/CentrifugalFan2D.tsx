// A centrifugal fan in its scroll, the wheel turning while it runs at 1800
// rpm, or at a bound `val` above 1.
import { Circle, Group, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import { drum, fanState, ROTATING, rotorAngle, stateColour } from '../fans/fanDrawing';
import { STS } from '../roles';
import type { Drawer } from '../types';
import { HVAC_LOOKS } from './hvacDrawing';

export const scrollFan: Drawer = (_c, w, h, ctx) => {
  const colour = stateColour(fanState(ctx));
  const r = Math.min(w * 0.4, h * 0.36);
  const cx = Math.min(w * 0.45, r * 1.25);
  const cy = h * 0.58;
  return (
    <Group>
      <Rect x={cx} y={cy - r * 1.25} width={r * 1.3} height={r * 0.8} fill={ctx.look.housing} stroke={ctx.look.outline} strokeWidth={1.5} />
      <Circle x={cx} y={cy} radius={r * 1.18} fill={ctx.look.housing} stroke={colour} strokeWidth={2.5} />
      <Rect x={cx} y={cy - r * 1.25 + 1.5} width={r * 1.3 - 1.5} height={r * 0.8 - 3} fill={ctx.look.housing} />
      {drum(cx, cy, r * 0.9, rotorAngle(ctx, true), 16, colour, ctx.look.outline)}
    </Group>
  );
};

export const descriptor = defineComponent({
  ...ROTATING,
  type: 'CentrifugalFan2D',
  caption: 'components.type.CentrifugalFan2D',
  palette: { group: 'hvacGraphics', rank: 5 },
  size: [100, 100],
  roles: STS,
  looks: HVAC_LOOKS,
  draw: scrollFan,
});
