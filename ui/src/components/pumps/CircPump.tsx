// An in-line circulator between two pipe stubs: the round head in its state
// colour, an arrow for the flow, the impeller turning while it runs.
import { Arrow, Circle, Group, Line } from 'react-konva';
import { defineComponent } from '../descriptor';
import type { Drawer } from '../types';
import { Impeller, drawn, equipmentFacts } from './equipmentParts';
import { RUN_COLOURS, spinAngle, stateOf } from './equipmentState';

const draw: Drawer = (_c, w, h, ctx) => {
  const state = stateOf(ctx);
  const L = ctx.look;
  const r = Math.min(w, h) * 0.32;
  const cx = w / 2;
  const cy = h / 2;
  return (
    <Group {...drawn(state)}>
      <Line points={[0, cy, w, cy]} stroke={L.pipe} strokeWidth={Math.max(4, h * 0.16)} />
      <Line points={[2, cy - h * 0.14, 2, cy + h * 0.14]} stroke={L.outline} strokeWidth={2} />
      <Line points={[w - 2, cy - h * 0.14, w - 2, cy + h * 0.14]} stroke={L.outline} strokeWidth={2} />
      <Circle x={cx} y={cy} radius={r} fill={RUN_COLOURS[state]} stroke={L.outline} strokeWidth={2} />
      <Arrow points={[cx - r * 0.9, cy + r * 1.35, cx + r * 0.9, cy + r * 1.35]} stroke={L.outline} fill={L.outline} strokeWidth={1.5} pointerLength={4} pointerWidth={4} />
      {/* Last, so that the parts around it stay one kept run: nothing else lies over the impeller. */}
      <Impeller x={cx} y={cy} r={r * 0.7} angle={spinAngle(state === 'running', ctx)} fill={L.body} stroke={L.outline} />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(true),
  type: 'CircPump',
  size: [70, 60],
  conditionExempt: true,
  draw,
});
