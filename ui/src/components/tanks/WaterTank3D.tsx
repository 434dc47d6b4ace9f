// The water tank in detail: a panel tank seen from above its front edge, with
// its manhole, vent, ladder, inlet and outlet; one level (`lvl`, else `val`)
// or basins A and B from `val` and `val2` in dual mode.
import { Ellipse, Group, Line, Rect } from 'react-konva';
import { t } from '../../messages';
import { defineComponent } from '../descriptor';
import { drawn, equipmentFacts } from '../pumps/equipmentParts';
import { basinLevels } from '../pumps/equipmentState';
import { tankRoles } from '../roles';
import type { Drawer } from '../types';
import { IsoFaces, PanelFront } from './tankDrawing';
import { drawnOnce } from '../drawnOnce';

const BASINS = ['A', 'B'];

const draw: Drawer = (c, w, h, ctx) => {
  const L = ctx.look;
  const levels = basinLevels(c, ctx);
  const d = Math.min(w, h) * 0.16;
  const fx = w * 0.08;
  const fw = w * 0.74;
  const fy = d + h * 0.08;
  const fh = h - fy - h * 0.07;
  const pipe = Math.max(4, h * 0.025);
  // All but the panel front is made once for the tank's size and look.
  const fixed = drawnOnce(c, 'tank', [w, h, L], () => ({
    plinth: <Rect x={fx - w * 0.02} y={fy + fh} width={fw + d + w * 0.04} height={h * 0.05 - 1} fill={L.shade} stroke={L.outline} strokeWidth={1} />,
    faces: <IsoFaces x={fx} y={fy} w={fw} h={fh} d={d} top={L.shade} side={L.metal} stroke={L.outline} />,
    manhole: <Ellipse x={fx + fw * 0.25 + d / 2} y={fy - d / 2} radiusX={fw * 0.06} radiusY={d * 0.22} fill={L.metal} stroke={L.outline} strokeWidth={1} />,
    vent: <Line points={[fx + fw * 0.7 + d / 2, fy - d / 2, fx + fw * 0.7 + d / 2, fy - d / 2 - h * 0.07]} stroke={L.pipe} strokeWidth={pipe} />,
    inlet: <Line points={[fx - w * 0.07, fy + fh * 0.12, fx, fy + fh * 0.12]} stroke={L.pipe} strokeWidth={pipe} />,
    outlet: <Line points={[fx - w * 0.07, fy + fh * 0.9, fx, fy + fh * 0.9]} stroke={L.pipe} strokeWidth={pipe} />,
    ladder: (
      <Group listening={false}>
        <Line points={[fx + fw + d * 0.3, fy - d * 0.3, fx + fw + d * 0.3, fy + fh - d * 0.3]} stroke={L.outline} strokeWidth={1.5} />
        <Line points={[fx + fw + d * 0.7, fy - d * 0.7, fx + fw + d * 0.7, fy + fh - d * 0.7]} stroke={L.outline} strokeWidth={1.5} />
        {Array.from({ length: 8 }, (_, i) => {
          const yy = fy + ((i + 0.5) * fh) / 8;
          return <Line key={i} points={[fx + fw + d * 0.3, yy - d * 0.3, fx + fw + d * 0.7, yy - d * 0.7]} stroke={L.outline} strokeWidth={1} />;
        })}
      </Group>
    ),
  }));
  return (
    <Group {...drawn('level', levels)}>
      {fixed.plinth}
      {fixed.faces}
      {fixed.manhole}
      {fixed.vent}
      {fixed.inlet}
      {fixed.outlet}
      <PanelFront c={c} x={fx} y={fy} w={fw} h={fh} levels={levels} look={L} basinText={(i) => t('components.equipment.basin', BASINS[i])} textSize={Math.max(12, Math.min(28, h * 0.07))} />
      {fixed.ladder}
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(false),
  type: 'WaterTank3D',
  caption: 'components.type.WaterTank3D',
  palette: { group: 'tanks', rank: 6 },
  size: [540, 365],
  roles: tankRoles,
  conditionExempt: true,
  draw,
  settings: ['tankMode', 'showLevelLabel', 'levelFontSize', 'levelTextColor'],
});
