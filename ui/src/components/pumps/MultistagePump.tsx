// A vertical multistage pump: suction and discharge at the foot, the stack of
// stages in its state colour (a band lights up stage by stage while running),
// the motor on top.
import Konva from 'konva';
import { Group, Line, Rect, Shape } from 'react-konva';
import { defineComponent } from '../descriptor';
import type { Drawer } from '../types';
import { Motor, drawn, equipmentFacts } from './equipmentParts';
import { RUN_COLOURS, stateOf } from './equipmentState';

const STAGES = 5;
const LIT = '#bbf7d0';

/**
 * The stack of stages as one shape, each outlined in turn, the lit one in
 * its own colour: the lit band moves on every tick while running, so the
 * stack is one live shape instead of five.
 */
function stackScene(context: Konva.Context, shape: Konva.Shape): void {
  const w = shape.width();
  const sh = shape.height() / STAGES;
  const lit = shape.getAttr('lit') as number;
  for (let i = 0; i < STAGES; i++) {
    context.beginPath();
    context.rect(0, i * sh, w, sh);
    context.closePath();
    context.setAttr('fillStyle', i === STAGES - 1 - lit ? LIT : (shape.fill() as string));
    context.fill();
    context.strokeShape(shape);
  }
}

const draw: Drawer = (_c, w, h, ctx) => {
  const state = stateOf(ctx);
  const L = ctx.look;
  const sx = w * 0.28;
  const sw = w * 0.44;
  const top = h * 0.4;
  const bottom = h * 0.82;
  const sh = (bottom - top) / STAGES;
  const lit = state === 'running' ? Math.floor(ctx.now / 200) % STAGES : -1;
  return (
    <Group {...drawn(state)}>
      <Rect x={w * 0.1} y={bottom} width={w * 0.8} height={h * 0.14} fill={L.shade} stroke={L.outline} strokeWidth={1.5} />
      <Line points={[0, h * 0.89, w * 0.1, h * 0.89]} stroke={L.pipe} strokeWidth={h * 0.08} />
      <Line points={[w * 0.9, h * 0.89, w, h * 0.89]} stroke={L.pipe} strokeWidth={h * 0.08} />
      <Shape name="stages" x={sx} y={top} width={sw} height={sh * STAGES} lit={lit} sceneFunc={stackScene} fill={RUN_COLOURS[state]} stroke={L.outline} strokeWidth={1} />
      <Rect x={w * 0.4} y={h * 0.34} width={w * 0.2} height={h * 0.06} fill={L.metal} />
      <Motor x={w * 0.22} y={h * 0.03} w={w * 0.56} h={h * 0.31} fill={L.body} stroke={L.outline} />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(true),
  type: 'MultistagePump',
  caption: 'components.type.MultistagePump',
  palette: { group: 'pumps', rank: 2 },
  size: [60, 110],
  roles: ['sts'],
  conditionExempt: true,
  draw,
});
