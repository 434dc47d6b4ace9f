// A centrifugal (turbo) chiller: condenser and evaporator shells on the skid,
// the compressor on top in its state colour with its impeller turning while
// it runs, and the control panel with the status lamp and the bound value.
// An `alarm` shows the fault look.
import { Circle, Group, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import { Impeller, Motor, drawn, equipmentFacts } from '../pumps/equipmentParts';
import { RUN_COLOURS, boundValue, spinAngle, stateOf } from '../pumps/equipmentState';
import { STS_VAL_ALARM } from '../roles';
import { drawnOnce } from '../drawnOnce';
import type { Drawer } from '../types';
import { ControlPanel, Shell } from './chillerParts';

const draw: Drawer = (c, w, h, ctx) => {
  const state = stateOf(ctx);
  const L = ctx.look;
  const sx = w * 0.04;
  const sw = w * 0.72;
  const r = h * 0.16;
  const facts = [w, h, L];
  // The skid, shells and motor are made once for the chiller's size and look, the compressor once in each state colour.
  const fixed = drawnOnce(c, 'chiller', facts, () => ({
    skid: <Rect x={w * 0.02} y={h * 0.9} width={w * 0.96} height={h * 0.08} fill={L.shade} stroke={L.outline} strokeWidth={1} />,
    condenser: <Shell x={sx} y={h * 0.42} w={sw} h={h * 0.22} fill={L.body} stroke={L.outline} />,
    evaporator: <Shell x={sx} y={h * 0.66} w={sw} h={h * 0.22} fill={L.body} stroke={L.outline} />,
    link: <Rect x={sx + sw * 0.2} y={h * 0.64} width={sw * 0.06} height={h * 0.02} fill={L.metal} />,
    stand: <Rect x={sx + sw * 0.3 - r * 0.3} y={h * 0.24 + r * 0.8} width={r * 0.6} height={h * 0.42 - (h * 0.24 + r * 0.8)} fill={L.metal} stroke={L.outline} strokeWidth={1} />,
    motor: <Motor x={sx + sw * 0.3 + r} y={h * 0.14} w={sw * 0.42} h={h * 0.2} fill={L.body} stroke={L.outline} />,
  }));
  const compressor = drawnOnce(c, `compressor-${state}`, facts, () => <Circle x={sx + sw * 0.3} y={h * 0.24} radius={r} fill={RUN_COLOURS[state]} stroke={L.outline} strokeWidth={2} />);
  return (
    <Group {...drawn(state)}>
      {fixed.skid}
      {fixed.condenser}
      {fixed.evaporator}
      {fixed.link}
      {compressor}
      {fixed.stand}
      {fixed.motor}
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
