// A vertical in-line pump: the pipe passes through the casing at its foot,
// the motor stands on a lantern above it; the casing takes the state colour.
import { Group, Line, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import type { Drawer } from '../types';
import { Impeller, Motor, drawn, equipmentFacts } from './equipmentParts';
import { RUN_COLOURS, spinAngle, stateOf } from './equipmentState';

const draw: Drawer = (_c, w, h, ctx) => {
  const state = stateOf(ctx);
  const L = ctx.look;
  const py = h * 0.8;
  const cw = w * 0.56;
  return (
    <Group {...drawn(state)}>
      <Line points={[0, py, w, py]} stroke={L.pipe} strokeWidth={Math.max(4, h * 0.12)} />
      <Line points={[2, py - h * 0.09, 2, py + h * 0.09]} stroke={L.outline} strokeWidth={2} />
      <Line points={[w - 2, py - h * 0.09, w - 2, py + h * 0.09]} stroke={L.outline} strokeWidth={2} />
      <Rect x={(w - cw) / 2} y={h * 0.62} width={cw} height={h * 0.32} cornerRadius={4} fill={RUN_COLOURS[state]} stroke={L.outline} strokeWidth={2} />
      <Rect x={w * 0.36} y={h * 0.5} width={w * 0.28} height={h * 0.12} fill={L.metal} stroke={L.outline} strokeWidth={1} />
      <Motor x={w * 0.26} y={h * 0.04} w={w * 0.48} h={h * 0.46} fill={L.body} stroke={L.outline} />
      {/* Last, so that the parts around it stay one kept run: nothing else lies over the impeller. */}
      <Impeller x={w / 2} y={h * 0.78} r={h * 0.11} angle={spinAngle(state === 'running', ctx)} fill={L.body} stroke={L.outline} />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(true),
  type: 'InlinePump2D',
  caption: 'components.type.InlinePump2D',
  palette: { group: 'pumps', rank: 6 },
  size: [60, 80],
  roles: ['sts'],
  conditionExempt: true,
  draw,
});
