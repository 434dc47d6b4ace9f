// A borehole pump: the well casing below the ground line, the slender pump
// near its foot in its state colour, the riser up to the well head.
import { Group, Line, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import type { Drawer } from '../types';
import { Impeller, drawn, equipmentFacts } from './equipmentParts';
import { RUN_COLOURS, spinAngle, stateOf } from './equipmentState';

const draw: Drawer = (_c, w, h, ctx) => {
  const state = stateOf(ctx);
  const L = ctx.look;
  const ground = h * 0.16;
  const cx = w / 2;
  const cw = w * 0.5;
  return (
    <Group {...drawn(state)}>
      <Rect x={0} y={ground} width={w} height={h - ground} fill={L.ground} opacity={0.35} />
      <Line points={[0, ground, w, ground]} stroke={L.outline} strokeWidth={1.5} />
      <Rect x={cx - cw / 2} y={ground} width={cw} height={h - ground - 1} fill={L.empty} stroke={L.outline} strokeWidth={1.5} />
      <Rect x={cx - cw / 2 + 1} y={h * 0.4} width={cw - 2} height={h * 0.6 - 2} fill={L.water} opacity={0.4} />
      <Line points={[cx, h * 0.55, cx, h * 0.04, w, h * 0.04]} stroke={L.pipe} strokeWidth={Math.max(3, w * 0.1)} lineJoin="round" />
      <Rect x={cx - w * 0.22} y={ground - h * 0.06} width={w * 0.44} height={h * 0.06} fill={L.metal} stroke={L.outline} strokeWidth={1} />
      <Rect x={cx - cw * 0.35} y={h * 0.55} width={cw * 0.7} height={h * 0.4} cornerRadius={3} fill={RUN_COLOURS[state]} stroke={L.outline} strokeWidth={1.5} />
      <Impeller x={cx} y={h * 0.65} r={cw * 0.28} angle={spinAngle(state === 'running', ctx)} fill={L.body} stroke={L.outline} />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(true),
  type: 'WellPump',
  size: [50, 110],
  roles: ['sts'],
  conditionExempt: true,
  draw,
});
