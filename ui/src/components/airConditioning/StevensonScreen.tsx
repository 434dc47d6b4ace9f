// Outside the palette: a weather screen: a louvred white box with a pitched
// roof on its legs, the outdoor temperature `val` shown on a plate below.
import { Group, Line, Rect, Text } from 'react-konva';
import { defineComponent } from '../descriptor';
import { numberText } from '../fans/fanDrawing';
import type { Drawer } from '../types';
import { VALVE_LOOKS } from './valveDrawing';

const draw: Drawer = (c, w, h, ctx) => {
  const bx = w * 0.15;
  const bw = w * 0.7;
  const top = h * 0.12;
  const bh = h * 0.42;
  const slats = [];
  for (let y = top + 5; y < top + bh - 2; y += 5) slats.push(<Line key={y} points={[bx + 3, y - 2, bx + bw - 3, y + 1]} stroke="#94a3b8" strokeWidth={1} />);
  const v = ctx.monitoring ? ctx.read('val') : c.val;
  const ph = h * 0.2;
  return (
    <Group>
      <Line points={[bx - 4, top, w / 2, 1, bx + bw + 4, top]} closed fill="#f8fafc" stroke={ctx.look.outline} strokeWidth={1.5} />
      <Rect x={bx} y={top} width={bw} height={bh} fill="#ffffff" stroke={ctx.look.outline} strokeWidth={1.5} />
      {slats}
      <Line points={[bx + bw * 0.15, top + bh, bx + bw * 0.1, h - ph - 2]} stroke={ctx.look.outline} strokeWidth={2} />
      <Line points={[bx + bw * 0.85, top + bh, bx + bw * 0.9, h - ph - 2]} stroke={ctx.look.outline} strokeWidth={2} />
      <Rect x={2} y={h - ph} width={w - 4} height={ph} cornerRadius={3} fill={ctx.look.panel} stroke={ctx.look.muted} strokeWidth={1} />
      <Text name="value-text" x={2} y={h - ph} width={w - 4} height={ph} text={numberText(v, 1, '℃')} align="center" verticalAlign="middle" fontStyle="bold" fontSize={Math.max(9, Math.min(ph * 0.7, w * 0.16))} fill={ctx.look.text} wrap="none" />
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'StevensonScreen',
  size: [80, 100],
  conditionExempt: true,
  looks: VALVE_LOOKS,
  draw,
});
