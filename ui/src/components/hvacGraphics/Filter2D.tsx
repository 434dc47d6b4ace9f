// An air filter in its frame, pleats drawn across; the pleats turn red when
// the filter alarm (alarm 1) says it is clogged. Display only.
import { Group, Line, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import type { Drawer } from '../types';
import { detectorOn, HVAC_LOOKS, reads } from './hvacDrawing';

const draw: Drawer = (c, w, h, ctx) => {
  const r0 = reads(ctx);
  const on = detectorOn(c.type, r0.alarm, r0.sts);
  const n = Math.max(4, Math.round(h / 10));
  const pts: number[] = [];
  for (let i = 0; i <= n; i++) pts.push(i % 2 === 0 ? w * 0.2 : w * 0.8, 3 + ((h - 6) * i) / n);
  return (
    <Group>
      <Rect width={w} height={h} fill={ctx.look.face} stroke={on ? '#ef4444' : ctx.look.outline} strokeWidth={on ? 3 : 2} />
      <Line name="filter-pleats" points={pts} stroke={on ? '#ef4444' : ctx.look.muted} strokeWidth={1.5} lineJoin="round" />
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'Filter2D',
  caption: 'components.type.Filter2D',
  palette: { group: 'hvacGraphics', rank: 3 },
  size: [30, 100],
  roles: ['alarm'],
  conditionExempt: true,
  looks: HVAC_LOOKS,
  draw,
});
