// Outside the palette: a control graph card, drawn when a page holds one: a
// titled plot of a control curve (a ramp between two plateaus) whose curve
// and operating dot light while the control runs (`sts`).
import { Circle, Group, Line, Rect, Text } from 'react-konva';
import { defineComponent } from '../descriptor';
import { RUN_COLOURS, runState } from '../motors/runState';
import type { Drawer } from '../types';

const draw: Drawer = (c, w, h, ctx) => {
  const L = ctx.look;
  const state = runState(ctx);
  const head = Math.min(26, h * 0.2);
  const x0 = w * 0.1;
  const x1 = w * 0.94;
  const y0 = head + (h - head) * 0.1;
  const y1 = h * 0.88;
  const grid: number[][] = [];
  for (let i = 1; i < 4; i++) {
    grid.push([x0, y0 + ((y1 - y0) * i) / 4, x1, y0 + ((y1 - y0) * i) / 4]);
    grid.push([x0 + ((x1 - x0) * i) / 4, y0, x0 + ((x1 - x0) * i) / 4, y1]);
  }
  const curve = [x0, y0 + (y1 - y0) * 0.15, x0 + (x1 - x0) * 0.25, y0 + (y1 - y0) * 0.15, x0 + (x1 - x0) * 0.75, y0 + (y1 - y0) * 0.8, x1, y0 + (y1 - y0) * 0.8];
  const colour = state === 'stopped' ? L.idle : RUN_COLOURS[state];
  return (
    <Group>
      <Rect width={w} height={h} cornerRadius={8} fill={L.card} stroke={L.line} strokeWidth={1} />
      <Text x={8} y={0} width={w - 16} height={head} text={String(c.label ?? '')} verticalAlign="middle" fontSize={Math.max(10, head * 0.5)} fontStyle="bold" fill={L.title} wrap="none" ellipsis />
      {grid.map((p, i) => (
        <Line key={i} points={p} stroke={L.line} strokeWidth={0.75} dash={[3, 3]} />
      ))}
      <Line points={[x0, y0, x0, y1, x1, y1]} stroke={L.axis} strokeWidth={1.5} />
      <Line name="curve" points={curve} stroke={colour} strokeWidth={2.5} lineJoin="round" />
      <Circle name="status-lamp" x={x0 + (x1 - x0) * 0.5} y={y0 + (y1 - y0) * 0.475} radius={Math.max(3, Math.min(w, h) * 0.03)} fill={colour} stroke={L.axis} strokeWidth={1} runState={state} />
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'ControlGraph',
  size: [220, 140],
  roles: ['sts'],
  looks: {
    light: { card: '#ffffff', line: '#cbd5e1', axis: '#475569', title: '#334155', idle: '#94a3b8' },
    dark: { card: '#1e293b', line: '#475569', axis: '#cbd5e1', title: '#e2e8f0', idle: '#64748b' },
  },
  draw,
});
