// A status badge: an indicator and "ON"/"OFF" on a pill, green while on.
import { Circle, Group, Rect, Text } from 'react-konva';
import { t } from '../../messages';
import { defineComponent } from '../descriptor';
import { RUN } from '../fans/fanDrawing';
import type { Drawer } from '../types';
import { HVAC_LOOKS } from './hvacDrawing';

const draw: Drawer = (_c, w, h, ctx) => {
  const r = Math.min(h * 0.22, 8);
  return (
    <Group>
      <Rect width={w} height={h} cornerRadius={h / 2} fill={ctx.look.panel} stroke={ctx.on ? RUN : ctx.look.seam} strokeWidth={1.5} />
      <Circle name="badge-led" x={h / 2} y={h / 2} radius={r} fill={ctx.on ? RUN : '#475569'} />
      <Text x={h / 2 + r + 2} width={Math.max(10, w - h / 2 - r - 8)} height={h} text={t(ctx.on ? 'components.hvac.badgeOn' : 'components.hvac.badgeOff')} align="center" verticalAlign="middle" fontStyle="bold" fontSize={Math.max(9, Math.min(h * 0.45, 16))} fill={ctx.on ? RUN : ctx.look.muted} wrap="none" />
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'LightPanelBadge',
  caption: 'components.type.LightPanelBadge',
  palette: { group: 'hvacGraphics', rank: 16 },
  size: [90, 32],
  looks: HVAC_LOOKS,
  draw,
});
