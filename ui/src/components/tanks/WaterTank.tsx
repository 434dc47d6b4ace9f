// A panel water tank: its level (`lvl`, else `val`) clamped to 0-100 fills
// 80 % of the height in proportion, with the level text to one decimal; two
// basins from `val` and `val2` in dual mode.
import { Group, Rect } from 'react-konva';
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
  const base = h * 0.06;
  // The plinth is made once for the tank's size and look.
  const plinth = drawnOnce(c, 'plinth', [w, h, L], () => <Rect x={w * 0.04} y={h - base} width={w * 0.92} height={base} fill={L.shade} stroke={L.outline} strokeWidth={1} />);
  return (
    <Group {...drawn('level', levels)}>
      {plinth}
      <PanelFront c={c} x={1} y={1} w={w - 2} h={h - base - 1} levels={levels} look={L} basinText={(i) => t('components.equipment.basin', BASINS[i])} textSize={Math.max(10, Math.min(18, w * 0.13 / levels.length))} />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(false),
  type: 'WaterTank',
  caption: 'components.type.WaterTank',
  palette: { group: 'tanks', rank: 2 },
  size: [120, 110],
  roles: tankRoles,
  conditionExempt: true,
  draw,
  settings: ['tankMode', 'showLevelLabel', 'levelFontSize', 'levelTextColor'],
});
