// An upright cylindrical tank: domed ends, its level `lvl` as a bar inside and
// as "<lvl>%".
import { Ellipse, Group, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import { ValueText, drawn, equipmentFacts } from '../pumps/equipmentParts';
import { levelOf, levelText } from '../pumps/equipmentState';
import type { Drawer } from '../types';
import { Water } from './tankDrawing';

const draw: Drawer = (c, w, h, ctx) => {
  const L = ctx.look;
  const level = levelOf(c, ctx, ['lvl']);
  const ry = Math.min(h * 0.08, w * 0.2);
  const bodyTop = ry;
  const bodyH = h - 2 * ry - 2;
  return (
    <Group {...drawn('level', [level])}>
      <Ellipse x={w / 2} y={bodyTop + bodyH} radiusX={w / 2 - 1} radiusY={ry} fill={L.shade} stroke={L.outline} strokeWidth={1.5} />
      <Rect x={1} y={bodyTop} width={w - 2} height={bodyH} fill={L.body} />
      <Water x={w * 0.3} y={bodyTop + bodyH * 0.08} w={w * 0.4} h={bodyH * 0.84} level={level} look={L} />
      <Rect x={w * 0.3} y={bodyTop + bodyH * 0.08} width={w * 0.4} height={bodyH * 0.84} stroke={L.outline} strokeWidth={1} />
      <Rect x={1} y={bodyTop} width={w - 2} height={bodyH} stroke={L.outline} strokeWidth={1.5} />
      <Ellipse x={w / 2} y={bodyTop} radiusX={w / 2 - 1} radiusY={ry} fill={L.shade} stroke={L.outline} strokeWidth={1.5} />
      <ValueText x={0} y={bodyTop + bodyH * 0.42} w={w} text={levelText(level, null)} size={Math.max(10, Math.min(16, w * 0.18))} fill={L.text} name="level-text" />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(false),
  type: 'Tank',
  caption: 'components.type.Tank',
  palette: { group: 'tanks', rank: 5 },
  size: [80, 120],
  roles: ['lvl'],
  conditionExempt: true,
  draw,
});
