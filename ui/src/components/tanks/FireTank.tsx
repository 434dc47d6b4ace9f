// A fire-water tank: red bands on the shell, its level `lvl` as a bar and as
// "<lvl>%".
import { Group, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import { ValueText, drawn, equipmentFacts } from '../pumps/equipmentParts';
import { levelOf, levelText } from '../pumps/equipmentState';
import type { Drawer } from '../types';
import { Water } from './tankDrawing';

const FIRE = '#dc2626';

const draw: Drawer = (c, w, h, ctx) => {
  const L = ctx.look;
  const level = levelOf(c, ctx, ['lvl']);
  const band = Math.max(3, h * 0.06);
  return (
    <Group {...drawn('level', [level])}>
      <Rect x={1} y={1} width={w - 2} height={h - 2} cornerRadius={4} fill={L.body} />
      <Water x={2} y={band + 2} w={w - 4} h={h - 2 * band - 4} level={level} look={L} />
      <Rect x={1} y={1} width={w - 2} height={band} fill={FIRE} />
      <Rect x={1} y={h - 1 - band} width={w - 2} height={band} fill={FIRE} />
      <Rect x={1} y={1} width={w - 2} height={h - 2} cornerRadius={4} stroke={L.outline} strokeWidth={1.5} />
      <ValueText x={0} y={h * 0.4} w={w} text={levelText(level, null)} size={Math.max(10, Math.min(18, h * 0.16))} fill={L.text} name="level-text" />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(false),
  type: 'FireTank',
  caption: 'components.type.FireTank',
  palette: { group: 'tanks', rank: 4 },
  size: [120, 100],
  roles: ['lvl'],
  conditionExempt: true,
  draw,
});
