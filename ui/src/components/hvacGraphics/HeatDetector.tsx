// A ceiling heat detector: a shallow dome on its base with an indicator that
// lights red, with heat marks, while alarm is 1 or sts is above 0.
import { Arc, Circle, Group, Line, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import type { Drawer } from '../types';
import { detectorOn, HVAC_LOOKS, reads } from './hvacDrawing';

const draw: Drawer = (c, w, h, ctx) => {
  const r0 = reads(ctx);
  const on = detectorOn(c.type, r0.alarm, r0.sts);
  const plate = h * 0.12;
  const rr = Math.min(w * 0.42, h * 0.62);
  const marks = [];
  if (on) for (let i = -1; i <= 1; i++) marks.push(<Line key={i} points={[w / 2 + i * rr * 0.6, h - 1, w / 2 + i * rr * 0.6 + 3, plate + rr + (h - plate - rr) * 0.5, w / 2 + i * rr * 0.6, plate + rr + 3]} stroke="#ef4444" strokeWidth={2} tension={0.5} />);
  return (
    <Group>
      <Rect x={w / 2 - rr * 1.1} y={0} width={rr * 2.2} height={plate} fill={ctx.look.seam} cornerRadius={2} />
      <Arc x={w / 2} y={plate} innerRadius={0} outerRadius={rr} angle={180} fill={ctx.look.panel} stroke={on ? '#ef4444' : ctx.look.outline} strokeWidth={on ? 2.5 : 1.5} />
      <Circle x={w / 2} y={plate + rr * 0.42} radius={rr * 0.3} stroke={ctx.look.seam} strokeWidth={1} />
      <Circle name="detector-led" x={w / 2} y={plate + rr * 0.42} radius={Math.max(2.5, rr * 0.16)} fill={on ? '#ef4444' : '#475569'} />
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
