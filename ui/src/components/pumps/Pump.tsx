// The pump of the process diagrams: a round casing in its state colour with a
// discharge nozzle, the impeller turning while it runs, and its bound value.
import { Circle, Group, Line } from 'react-konva';
import { defineComponent } from '../descriptor';
import { STS_VAL_ALARM } from '../roles';
import type { Drawer } from '../types';
import { Impeller, ValueText, drawn, equipmentFacts } from './equipmentParts';
import { RUN_COLOURS, boundValue, spinAngle, stateOf } from './equipmentState';

const draw: Drawer = (_c, w, h, ctx) => {
  const state = stateOf(ctx);
  const L = ctx.look;
  const value = boundValue(ctx, 'val');
  const body = value === null ? h : h * 0.78;
  const r = Math.min(w, body) * 0.4;
  const cx = w / 2;
  const cy = body / 2;
  return (
    <Group {...drawn(state)}>
      <Line points={[cx - r * 0.75, cy + r * 0.65, cx - r * 1.05, cy + r * 1.2, cx + r * 1.05, cy + r * 1.2, cx + r * 0.75, cy + r * 0.65]} closed fill={L.shade} stroke={L.outline} strokeWidth={1.5} />
      <Line points={[cx, cy - r, cx + r * 1.2, cy - r, cx + r * 1.2, cy - r * 0.35, cx + r * 0.9, cy - r * 0.35]} closed fill={RUN_COLOURS[state]} stroke={L.outline} strokeWidth={1.5} />
      <Circle x={cx} y={cy} radius={r} fill={RUN_COLOURS[state]} stroke={L.outline} strokeWidth={2} />
      <Impeller x={cx} y={cy} r={r * 0.72} angle={spinAngle(state === 'running', ctx)} fill={L.body} stroke={L.outline} />
      {value !== null && <ValueText x={0} y={body} w={w} text={value} size={Math.max(9, h - body - 2)} fill={L.text} />}
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(true),
  type: 'Pump',
  size: [60, 60],
  roles: STS_VAL_ALARM,
  conditionExempt: true,
  draw,
});
