// A ceiling heat detector: a shallow dome on its base with an indicator that
// lights red, with heat marks, while alarm is 1 or sts is above 0.
import { Arc, Circle, Group, Line, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import type { Drawer } from '../types';
import { detectorOn, HVAC_LOOKS, reads } from './hvacDrawing';

const draw: Drawer = (c, w, h, ctx) => {
  const r0 = reads(ctx);
  const on = detectorOn(c.type, r0.alarm, r0.sts);
  const base = h * 0.3;
  const rr = Math.min(w * 0.4, h * 0.5);
  const marks = [];
  if (on) for (let i = -1; i <= 1; i++) marks.push(<Line key={i} points={[w / 2 + i * rr * 0.5, h * 0.98, w / 2 + i * rr * 0.5 + 4, h * 0.86, w / 2 + i * rr * 0.5, h * 0.74]} stroke="#ef4444" strokeWidth={2} tension={0.5} />);
  return (
    <Group>
      <Rect x={w * 0.1} y={0} width={w * 0.8} height={base * 0.5} fill={ctx.look.seam} cornerRadius={2} />
      <Arc x={w / 2} y={base * 0.5} innerRadius={0} outerRadius={rr} angle={180} fill={ctx.look.panel} stroke={ctx.look.outline} strokeWidth={1.5} />
      <Circle name="detector-led" x={w / 2} y={base * 0.5 + rr * 0.45} radius={Math.max(2.5, rr * 0.16)} fill={on ? '#ef4444' : '#475569'} />
      {marks}
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'HeatDetector',
  caption: 'components.type.HeatDetector',
  palette: { group: 'hvacGraphics', rank: 11 },
  size: [60, 50],
  roles: ['alarm'],
  looks: HVAC_LOOKS,
  draw,
});
