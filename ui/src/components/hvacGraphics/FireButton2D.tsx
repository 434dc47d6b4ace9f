// A fire alarm point: a round red button, lit with a bright ring while alarm
// is 1 or sts is above 0; display only.
import { Circle, Group, Text } from 'react-konva';
import { t } from '../../messages';
import { defineComponent } from '../descriptor';
import type { Drawer } from '../types';
import { detectorOn, HVAC_LOOKS, reads } from './hvacDrawing';

export const FIRE_ON = '#ef4444';
export const FIRE_OFF = '#7f1d1d';

const draw: Drawer = (c, w, h, ctx) => {
  const r0 = reads(ctx);
  const on = detectorOn(c.type, r0.alarm, r0.sts);
  const r = Math.min(w, h) / 2 - 2;
  return (
    <Group>
      <Circle x={w / 2} y={h / 2} radius={r} fill={ctx.look.panel} stroke={on ? FIRE_ON : ctx.look.seam} strokeWidth={on ? 4 : 2} />
      <Circle name="fire-face" x={w / 2} y={h / 2} radius={r * 0.72} fill={on ? FIRE_ON : FIRE_OFF} stroke="#450a0a" strokeWidth={1} />
      <Text x={w / 2 - r} y={h / 2 - r} width={r * 2} height={r * 2} text={t('components.hvac.fire')} align="center" verticalAlign="middle" fontStyle="bold" fontSize={Math.max(9, r * 0.42)} fill="#ffffff" />
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'FireButton2D',
  caption: 'components.type.FireButton2D',
  palette: { group: 'hvacGraphics', rank: 20 },
  size: [70, 70],
  roles: ['alarm'],
  looks: HVAC_LOOKS,
  draw,
});
