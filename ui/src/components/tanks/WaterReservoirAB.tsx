// The domestic water reservoir: a wide panel tank on its plinth with a
// manhole and a vent; one level from `val`, or basins A and B from `val` and
// `val2` in dual mode.
import { Group, Line, Rect } from 'react-konva';
import { t } from '../../messages';
import { defineComponent } from '../descriptor';
import { drawn, equipmentFacts } from '../pumps/equipmentParts';
import { basinLevels } from '../pumps/equipmentState';
import { tankRoles } from '../roles';
import type { Drawer } from '../types';
import { PanelFront } from './tankDrawing';
import { drawnOnce } from '../drawnOnce';

const BASINS = ['A', 'B'];

const draw: Drawer = (c, w, h, ctx) => {
  const L = ctx.look;
  const levels = basinLevels(c, ctx);
  const top = h * 0.1;
  const base = h * 0.06;
  // All but the panel front is made once for the reservoir's size and look.
  const fixed = drawnOnce(c, 'reservoir', [w, h, L], () => ({
    manhole: <Rect x={w * 0.2} y={top - h * 0.06} width={w * 0.14} height={h * 0.06} fill={L.metal} stroke={L.outline} strokeWidth={1} />,
    vent: <Line points={[w * 0.75, top, w * 0.75, h * 0.02, w * 0.8, h * 0.02]} stroke={L.pipe} strokeWidth={3} />,
    plinth: <Rect x={w * 0.02} y={h - base} width={w * 0.96} height={base} fill={L.shade} stroke={L.outline} strokeWidth={1} />,
  }));
  return (
    <Group {...drawn('level', levels)}>
      {fixed.manhole}
      {fixed.vent}
      {fixed.plinth}
      <PanelFront c={c} x={1} y={top} w={w - 2} h={h - top - base} levels={levels} look={L} basinText={(i) => t('components.equipment.basin', BASINS[i])} textSize={Math.max(10, Math.min(18, h * 0.12))} />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(false),
  type: 'WaterReservoirAB',
  caption: 'components.type.WaterReservoirAB',
  palette: { group: 'tanks', rank: 1 },
  size: [220, 140],
  roles: tankRoles,
  conditionExempt: true,
  draw,
  settings: ['tankMode', 'showLevelLabel', 'levelFontSize', 'levelTextColor'],
});
