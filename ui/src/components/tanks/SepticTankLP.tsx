// A septic tank of the plan drawings: three chambers side by side, the
// contents at the level of `lvl`, else `val`, and its level text.
import { Group, Line, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import { ValueText, drawn, equipmentFacts } from '../pumps/equipmentParts';
import { levelOf, levelText } from '../pumps/equipmentState';
import type { Drawer } from '../types';
import { Water } from './tankDrawing';

const draw: Drawer = (c, w, h, ctx) => {
  const L = ctx.look;
  const level = levelOf(c, ctx, ['lvl', 'val']);
  const cw = (w - 2) / 3;
  return (
    <Group {...drawn('level', [level])}>
      <Rect x={1} y={1} width={w - 2} height={h - 2} fill={L.body} />
      {[0, 1, 2].map((i) => (
        <Water key={i} x={2 + i * cw} y={2} w={cw - 2} h={h - 4} level={level} look={L} colour={i === 0 ? '#a16207' : undefined} />
      ))}
      <Line points={[1 + cw, 1, 1 + cw, h * 0.8]} stroke={L.outline} strokeWidth={2} />
      <Line points={[1 + 2 * cw, h * 0.2, 1 + 2 * cw, h - 1]} stroke={L.outline} strokeWidth={2} />
      <Rect x={1} y={1} width={w - 2} height={h - 2} stroke={L.outline} strokeWidth={1.5} />
      <ValueText x={1 + cw} y={h * 0.05} w={cw} text={levelText(level, 1)} size={Math.max(9, Math.min(16, cw * 0.22))} fill={L.text} name="level-text" />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(false),
  type: 'SepticTankLP',
  size: [150, 80],
  roles: ['val'],
  conditionExempt: true,
  draw,
});
