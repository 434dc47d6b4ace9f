// The jet fan drawing shared by the induction fans: a cylinder with its rotor
// at the intake and flow marks at the nozzle while running.
import Konva from 'konva';
import { Circle, Group, Line, Rect, Shape } from 'react-konva';
import type { Drawer } from '../types';
import { fanState, rotor, rotorAngle, stateColour } from './fanDrawing';

/**
 * Three dashed flow marks a mark's height apart, as one shape: they step on
 * every tick while running, so they are one live shape instead of three.
 * Each mark is a path of its own, so each starts its dashes afresh.
 */
function flowMarks(context: Konva.Context, shape: Konva.Shape): void {
  const w = shape.width();
  const gap = shape.height();
  context.beginPath();
  for (let i = 0; i < 3; i++) {
    context.moveTo(0, i * gap);
    context.lineTo(w, i * gap);
  }
  context.strokeShape(shape);
}

export const jetFan: Drawer = (_c, w, h, ctx) => {
  const colour = stateColour(fanState(ctx));
  const r = h * 0.42;
  const bodyX = r;
  const bodyW = w * 0.78 - bodyX;
  const run = ctx.monitoring && ctx.on;
  // Flow marks step along while running so the air is seen to move.
  const shift = run ? ((ctx.now / 40) % 12) / 12 : 0;
  const marks = <Shape name="flow-marks" x={w * 0.8 + shift * w * 0.06} y={h * 0.3} width={w * 0.12} height={h * 0.2} sceneFunc={flowMarks} stroke={run ? colour : ctx.look.muted} strokeWidth={2} lineCap="round" dash={[4, 3]} />;
  return (
    <Group>
      <Rect x={bodyX} y={h * 0.14} width={bodyW} height={h * 0.72} cornerRadius={4} fill={ctx.look.housing} stroke={ctx.look.outline} strokeWidth={1.5} />
      <Line points={[bodyX + bodyW, h * 0.14, w * 0.8, h * 0.24, w * 0.8, h * 0.76, bodyX + bodyW, h * 0.86]} closed fill={ctx.look.housing} stroke={ctx.look.outline} strokeWidth={1.5} />
      <Rect x={bodyX + bodyW * 0.3} y={h * 0.14} width={bodyW * 0.08} height={h * 0.72} fill={colour} />
      <Circle x={r + 1} y={h / 2} radius={r} fill={ctx.look.face} stroke={colour} strokeWidth={2.5} />
      {rotor(r + 1, h / 2, r * 0.85, rotorAngle(ctx), 5, colour, ctx.look.outline)}
      {marks}
    </Group>
  );
};
