// A fire-water tank of the plan drawings: a plain tank with a red band and its
// level (`lvl`, else `val`) as water and text.
import { Group, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import { ValueText, drawn, equipmentFacts } from '../pumps/equipmentParts';
import { levelOf, levelText } from '../pumps/equipmentState';
import type { Drawer } from '../types';
import { Water } from './tankDrawing';

const draw: Drawer = (c, w, h, ctx) => {
  const L = ctx.look;
  const level = levelOf(c, ctx, ['lvl', 'val']);
  const band = Math.max(3, h * 0.08);
  return (
    <Group {...drawn('level', [level])}>
      <Rect x={1} y={1} width={w - 2} height={h - 2} fill={L.body} />
      <Water x={2} y={band + 1} w={w - 4} h={h - band - 3} level={level} look={L} />
      <Rect x={1} y={1} width={w - 2} height={band} fill="#dc2626" />
      <Rect x={1} y={1} width={w - 2} height={h - 2} stroke={L.outline} strokeWidth={1.5} />
      <ValueText x={0} y={h * 0.42} w={w} text={levelText(level, 1)} size={Math.max(10, Math.min(16, h * 0.16))} fill={L.text} name="level-text" />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(false),
  type: 'FireWaterTankLP',
  size: [120, 90],
  roles: ['val'],
  conditionExempt: true,
  draw,
});
