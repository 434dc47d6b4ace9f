// A shell-and-tube heat exchanger of the plan drawings: the shell in its
// state colour (from `sts`, never from `val`), the tube bundle, the nozzles
// and the bound value under it.
import { Ellipse, Group, Line, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import { Nozzle, ValueText, drawn, equipmentFacts } from '../pumps/equipmentParts';
import { RUN_COLOURS, boundValue, stateOf } from '../pumps/equipmentState';
import type { Drawer } from '../types';

const draw: Drawer = (_c, w, h, ctx) => {
  const state = stateOf(ctx);
  const L = ctx.look;
  const value = boundValue(ctx, 'val');
  const body = value === null ? h : h * 0.76;
  const sy = body * 0.25;
  const sh = body * 0.5;
  const ry = sh / 2;
  const nz = Math.max(3, body * 0.1);
  return (
    <Group {...drawn(state)}>
      <Nozzle points={[w * 0.28, sy, w * 0.28, 1]} width={nz} stroke={L.outline} fill="#ef4444" />
      <Nozzle points={[w * 0.72, sy + sh, w * 0.72, body - 1]} width={nz} stroke={L.outline} fill="#ef4444" />
      <Nozzle points={[w * 0.08, sy + ry, 1, sy + ry]} width={nz} stroke={L.outline} fill="#3b82f6" />
      <Nozzle points={[w * 0.92, sy + ry, w - 1, sy + ry]} width={nz} stroke={L.outline} fill="#3b82f6" />
      <Rect x={w * 0.12} y={sy} width={w * 0.76} height={sh} fill={state === 'stopped' ? L.body : RUN_COLOURS[state]} stroke={L.outline} strokeWidth={1.5} />
      <Ellipse x={w * 0.12} y={sy + ry} radiusX={w * 0.05} radiusY={ry} fill={L.shade} stroke={L.outline} strokeWidth={1.5} />
      <Ellipse x={w * 0.88} y={sy + ry} radiusX={w * 0.05} radiusY={ry} fill={L.shade} stroke={L.outline} strokeWidth={1.5} />
      {[0.3, 0.5, 0.7].map((k) => (
        <Line key={k} points={[w * 0.16, sy + sh * k, w * 0.84, sy + sh * k]} stroke={L.outline} strokeWidth={1} opacity={0.5} />
      ))}
      {value !== null && <ValueText x={0} y={body} w={w} text={value} size={Math.max(9, h - body - 2)} fill={L.text} />}
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(false),
  type: 'HeatExchangerLP',
  size: [100, 70],
  roles: ['sts', 'val'],
  conditionExempt: true,
  draw,
});
