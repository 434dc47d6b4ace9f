// A sirocco (multi-blade) fan: a scroll housing with its outlet at the top
// right and a drum of short blades that turns while running.
import { Circle, Group, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import type { Drawer } from '../types';
import { drum, fanState, ROTATING, rotorAngle, stateColour } from './fanDrawing';

const draw: Drawer = (_c, w, h, ctx) => {
  const colour = stateColour(fanState(ctx));
  const r = Math.min(w * 0.38, h * 0.4);
  const cx = w * 0.44;
  const cy = h * 0.56;
  return (
    <Group>
      <Rect x={cx} y={cy - r * 1.2} width={w - cx - 2} height={r * 0.75} fill={ctx.look.housing} stroke={ctx.look.outline} strokeWidth={1.5} />
      <Circle x={cx} y={cy} radius={r * 1.15} fill={ctx.look.housing} stroke={ctx.look.outline} strokeWidth={1.5} />
      <Rect x={cx} y={cy - r * 1.2 + 1.5} width={w - cx - 3.5} height={r * 0.75 - 3} fill={ctx.look.housing} />
      <Circle x={cx} y={cy} radius={r * 0.9} fill={ctx.look.face} />
      {drum(cx, cy, r * 0.85, rotorAngle(ctx), 18, colour, ctx.look.outline)}
    </Group>
  );
};

export const descriptor = defineComponent({
  ...ROTATING,
  type: 'SiroccoFan',
  caption: 'components.type.SiroccoFan',
  palette: { group: 'fans', rank: 5 },
  size: [80, 80],
  roles: STS,
  draw,
});
