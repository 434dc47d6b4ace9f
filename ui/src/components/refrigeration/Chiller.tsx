// A centrifugal (turbo) chiller: condenser and evaporator shells on the skid,
// the compressor on top in its state colour with its impeller turning while
// it runs, and the control panel with the status lamp and the bound value.
// An `alarm` shows the fault look.
import { Circle, Group, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import { Impeller, Motor, drawn, equipmentFacts } from '../pumps/equipmentParts';
import { RUN_COLOURS, boundValue, spinAngle, stateOf } from '../pumps/equipmentState';
import { STS_VAL_ALARM } from '../roles';
import type { Drawer } from '../types';
import { ControlPanel, Shell } from './chillerParts';

const draw: Drawer = (_c, w, h, ctx) => {
  const state = stateOf(ctx);
  const L = ctx.look;
  const sx = w * 0.04;
  const sw = w * 0.72;
  const r = h * 0.16;
  return (
    <Group {...drawn(state)}>
      <Rect x={w * 0.02} y={h * 0.9} width={w * 0.96} height={h * 0.08} fill={L.shade} stroke={L.outline} strokeWidth={1} />
      <Shell x={sx} y={h * 0.42} w={sw} h={h * 0.22} fill={L.body} stroke={L.outline} />
      <Shell x={sx} y={h * 0.66} w={sw} h={h * 0.22} fill={L.body} stroke={L.outline} />
      <Rect x={sx + sw * 0.2} y={h * 0.64} width={sw * 0.06} height={h * 0.02} fill={L.metal} />
      <Circle x={sx + sw * 0.3} y={h * 0.24} radius={r} fill={RUN_COLOURS[state]} stroke={L.outline} strokeWidth={2} />
      <Rect x={sx + sw * 0.3 - r * 0.3} y={h * 0.24 + r * 0.8} width={r * 0.6} height={h * 0.42 - (h * 0.24 + r * 0.8)} fill={L.metal} stroke={L.outline} strokeWidth={1} />
      <Motor x={sx + sw * 0.3 + r} y={h * 0.14} w={sw * 0.42} h={h * 0.2} fill={L.body} stroke={L.outline} />
      <ControlPanel x={w * 0.8} y={h * 0.3} w={w * 0.17} h={h * 0.58} state={state} value={boundValue(ctx, 'val')} look={L} />
      {/* Last, so that the parts around it stay one kept run: nothing drawn after the compressor's disc lies over its impeller. */}
      <Impeller x={sx + sw * 0.3} y={h * 0.24} r={r * 0.7} angle={spinAngle(state === 'running', ctx)} fill={L.body} stroke={L.outline} />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(true),
  type: 'Chiller',
  caption: 'components.type.Chiller',
  palette: { group: 'refrigeration', rank: 1 },
  size: [160, 100],
  roles: STS_VAL_ALARM,
  conditionExempt: true,
  draw,
});
