// The fire-water tank in detail: a tank seen from above its front edge, red
// bands on its shell, its level (`lvl`, else `val`) on the front with the
// level text.
import { Group, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import { ValueText, drawn, equipmentFacts } from '../pumps/equipmentParts';
import { levelOf, levelText } from '../pumps/equipmentState';
import type { Drawer } from '../types';
import { IsoFaces, Water } from './tankDrawing';

const FIRE = '#dc2626';

const draw: Drawer = (c, w, h, ctx) => {
  const L = ctx.look;
  const level = levelOf(c, ctx, ['lvl', 'val']);
  const d = Math.min(w, h) * 0.18;
  const fw = w - d - 2;
  const fy = d + 1;
  const fh = h - fy - 2;
  const band = Math.max(3, fh * 0.07);
  return (
    <Group {...drawn('level', [level])}>
      <IsoFaces x={1} y={fy} w={fw} h={fh} d={d} top={L.shade} side={FIRE} stroke={L.outline} />
      <Rect x={1} y={fy} width={fw} height={fh} fill={L.body} />
      <Water x={2} y={fy + band} w={fw - 2} h={fh - 2 * band} level={level} look={L} />
      <Rect x={1} y={fy} width={fw} height={band} fill={FIRE} />
      <Rect x={1} y={fy + fh - band} width={fw} height={band} fill={FIRE} />
      <Rect x={1} y={fy} width={fw} height={fh} stroke={L.outline} strokeWidth={1.5} />
      <ValueText x={1} y={fy + fh * 0.42} w={fw} text={levelText(level, 1)} size={Math.max(11, Math.min(22, h * 0.12))} fill={L.text} name="level-text" />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(false),
  type: 'FireTank3D',
  caption: 'components.type.FireTank3D',
  palette: { group: 'tanks', rank: 7 },
  size: [200, 160],
  roles: ['val'],
  conditionExempt: true,
  draw,
});
