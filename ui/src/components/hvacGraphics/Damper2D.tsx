// A motorised damper: louvres in a frame that open by `val` per cent (a value
// of 1 counts as fully open), with the opening written under it.
import { Group, Rect, Text } from 'react-konva';
import { defineComponent } from '../descriptor';
import { louvres } from '../fans/damperDrawing';
import { RUN, STOP } from '../fans/fanDrawing';
import { VAL } from '../roles';
import type { Drawer } from '../types';
import { damperOpening, HVAC_LOOKS } from './hvacDrawing';

const draw: Drawer = (c, w, h, ctx) => {
  const open = damperOpening(ctx.monitoring ? ctx.read('val') : c.val);
  const th = Math.min(14, h * 0.14);
  return (
    <Group>
      <Rect width={w} height={h - th - 2} fill={ctx.look.face} stroke={ctx.look.outline} strokeWidth={2} />
      {louvres(2, 2, w - 4, h - th - 6, open, open > 0 ? RUN : STOP, ctx.look.outline, Math.max(3, Math.round((h - th) / 14)))}
      <Text y={h - th} width={w} height={th} text={`${Math.round(open * 100)}%`} align="center" fontSize={th * 0.9} fontStyle="bold" fill={ctx.look.text} />
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'Damper2D',
  caption: 'components.type.Damper2D',
  palette: { group: 'hvacGraphics', rank: 4 },
  size: [36, 100],
  roles: VAL,
  conditionExempt: true,
  looks: HVAC_LOOKS,
  draw,
});
