// The value displays: a panel showing `val` with `style.decimals` places
// (default 1) and `style.unit`.
import { Group, Rect, Text } from 'react-konva';
import { styleOf } from '../../pages/model';
import { numberText } from '../fans/fanDrawing';
import { numberOf, type Drawer } from '../types';

export const valueDisplay: Drawer = (c, w, h, ctx) => {
  const s = styleOf(c);
  const unit = typeof s.unit === 'string' && s.unit ? ` ${s.unit}` : '';
  const d = Math.max(0, Math.min(3, Math.round(numberOf(s.decimals, 1))));
  const v = ctx.monitoring ? ctx.read('val') : c.val;
  return (
    <Group>
      <Rect width={w} height={h} cornerRadius={4} fill={ctx.look.screen} stroke={ctx.look.frame} strokeWidth={2} />
      <Text name="value-text" x={4} width={w - 8} height={h} text={numberText(v, d, unit)} align="right" verticalAlign="middle" fontFamily="monospace" fontStyle="bold" fontSize={Math.max(9, Math.min(h * 0.55, numberOf(s.fontSize, h * 0.55)))} fill={ctx.look.digits} wrap="none" ellipsis />
    </Group>
  );
};
