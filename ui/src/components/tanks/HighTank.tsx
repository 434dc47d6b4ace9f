// An elevated tank on its stand: the tank above a braced tower, its level
// `lvl` as a bar and as "<lvl>%".
import { Group, Line, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import { ValueText, drawn, equipmentFacts } from '../pumps/equipmentParts';
import { levelOf, levelText } from '../pumps/equipmentState';
import type { Drawer } from '../types';
import { Water } from './tankDrawing';

const draw: Drawer = (c, w, h, ctx) => {
  const L = ctx.look;
  const level = levelOf(c, ctx, ['lvl']);
  const th = h * 0.58;
  const legL = w * 0.2;
  const legR = w * 0.8;
  return (
    <Group {...drawn('level', [level])}>
      <Line points={[legL, th, w * 0.1, h - 1]} stroke={L.metal} strokeWidth={3} />
      <Line points={[legR, th, w * 0.9, h - 1]} stroke={L.metal} strokeWidth={3} />
      <Line points={[legL, th, w * 0.9, h - 1]} stroke={L.metal} strokeWidth={1} />
      <Line points={[legR, th, w * 0.1, h - 1]} stroke={L.metal} strokeWidth={1} />
      <Line points={[w * 0.15, th + (h - th) * 0.5, w * 0.85, th + (h - th) * 0.5]} stroke={L.metal} strokeWidth={1.5} />
      <Line points={[w * 0.04, th * 0.18, w * 0.5, 1, w * 0.96, th * 0.18]} closed fill={L.shade} stroke={L.outline} strokeWidth={1.5} />
      <Rect x={w * 0.04} y={th * 0.18} width={w * 0.92} height={th * 0.82} fill={L.body} stroke={L.outline} strokeWidth={1.5} />
      <Water x={w * 0.06} y={th * 0.2} w={w * 0.88} h={th * 0.78} level={level} look={L} />
      <ValueText x={0} y={th * 0.48} w={w} text={levelText(level, null)} size={Math.max(10, Math.min(16, w * 0.15))} fill={L.text} name="level-text" />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(false),
  type: 'HighTank',
  caption: 'components.type.HighTank',
  palette: { group: 'tanks', rank: 3 },
  size: [100, 130],
  roles: ['lvl'],
  conditionExempt: true,
  draw,
});
