// A turbo blower: a volute casing with its outlet on top and a backward-curved
// impeller that turns while running.
import { Circle, Group, Line, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import type { Drawer } from '../types';
import { fanState, ROTATING, rotor, rotorAngle, stateColour } from './fanDrawing';

const draw: Drawer = (_c, w, h, ctx) => {
  const colour = stateColour(fanState(ctx));
  const cx = w * 0.45;
  const cy = h * 0.55;
  const r = Math.min(w * 0.4, h * 0.36);
  return (
    <Group>
      <Rect x={cx} y={h * 0.04} width={w * 0.5} height={r * 0.9} fill={ctx.look.housing} stroke={ctx.look.outline} strokeWidth={1.5} />
      <Circle x={cx} y={cy} radius={r * 1.12} fill={ctx.look.housing} stroke={ctx.look.outline} strokeWidth={1.5} />
      <Rect x={cx + 1} y={h * 0.04 + 1.5} width={w * 0.5 - 2.5} height={r * 0.9} fill={ctx.look.housing} />
      <Circle x={cx} y={cy} radius={r * 0.82} fill={ctx.look.face} stroke={colour} strokeWidth={2.5} />
      {rotor(cx, cy, r * 0.75, rotorAngle(ctx), 6, colour, ctx.look.outline)}
      <Line points={[w * 0.1, h - 2, w * 0.9, h - 2]} stroke={ctx.look.outline} strokeWidth={3} lineCap="round" />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...ROTATING,
  type: 'Blower',
  caption: 'components.type.Blower',
  palette: { group: 'fans', rank: 3 },
  size: [90, 80],
  roles: STS,
  draw,
});
