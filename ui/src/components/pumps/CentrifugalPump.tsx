// An end-suction centrifugal pump on its base: the volute in its state colour
// with the impeller turning while it runs, the motor beside it.
import { Circle, Group, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import type { Drawer } from '../types';
import { Impeller, Motor, Nozzle, drawn, equipmentFacts } from './equipmentParts';
import { RUN_COLOURS, spinAngle, stateOf } from './equipmentState';
import { drawnOnce } from '../drawnOnce';

const draw: Drawer = (c, w, h, ctx) => {
  const state = stateOf(ctx);
  const L = ctx.look;
  const r = Math.min(w * 0.24, h * 0.34);
  const cx = w * 0.3;
  const cy = h * 0.5;
  const facts = [w, h, L];
  // All but the impeller is made once for the pump's size and look, the volute once in each state colour.
  const fixed = drawnOnce(c, 'pump', facts, () => ({
    base: <Rect x={w * 0.04} y={h * 0.86} width={w * 0.92} height={h * 0.1} fill={L.shade} stroke={L.outline} strokeWidth={1} />,
    discharge: <Nozzle points={[cx, cy - r * 0.6, cx, h * 0.06]} width={r * 0.55} stroke={L.outline} fill={L.pipe} />,
    suction: <Nozzle points={[cx - r * 0.6, cy, w * 0.02, cy]} width={r * 0.6} stroke={L.outline} fill={L.pipe} />,
    shaft: <Rect x={cx + r} y={cy - r * 0.18} width={w * 0.08} height={r * 0.36} fill={L.metal} />,
    motor: <Motor x={cx + r + w * 0.08} y={cy - r * 0.75} w={w * 0.96 - (cx + r + w * 0.08)} h={r * 1.5} fill={L.body} stroke={L.outline} />,
    foot: <Rect x={cx + r + w * 0.1} y={cy + r * 0.75} width={w * 0.04} height={h * 0.86 - cy - r * 0.75} fill={L.metal} />,
    foot2: <Rect x={w * 0.86} y={cy + r * 0.75} width={w * 0.04} height={h * 0.86 - cy - r * 0.75} fill={L.metal} />,
  }));
  const volute = drawnOnce(c, `volute-${state}`, facts, () => <Circle x={cx} y={cy} radius={r} fill={RUN_COLOURS[state]} stroke={L.outline} strokeWidth={2} />);
  return (
    <Group {...drawn(state)}>
      {fixed.base}
      {fixed.discharge}
      {fixed.suction}
      {volute}
      {fixed.shaft}
      {fixed.motor}
      {fixed.foot}
      {fixed.foot2}
      {/* Last, so that the parts around it stay one kept run: nothing else lies over the impeller. */}
      <Impeller x={cx} y={cy} r={r * 0.7} angle={spinAngle(state === 'running', ctx)} fill={L.body} stroke={L.outline} />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(true),
  type: 'CentrifugalPump',
  caption: 'components.type.CentrifugalPump',
  palette: { group: 'pumps', rank: 1 },
  size: [90, 60],
  roles: ['sts'],
  draw,
});
