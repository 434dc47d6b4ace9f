// An air-handler casing: panels with seams and corner bolts on a base rail,
// drawn behind the sections placed over it.
import { Circle, Group, Line, Rect } from 'react-konva';
import type { Drawer } from '../types';

export const casing: Drawer = (_c, w, h, ctx) => {
  const rail = Math.min(10, h * 0.08);
  const bh = h - rail;
  const seams = [];
  const panels = Math.max(1, Math.round(w / 100));
  for (let i = 1; i < panels; i++) seams.push(<Line key={i} points={[(w * i) / panels, 3, (w * i) / panels, bh - 3]} stroke={ctx.look.seam} strokeWidth={1.5} />);
  const bolts = [
    [6, 6],
    [w - 6, 6],
    [6, bh - 6],
    [w - 6, bh - 6],
  ].map(([x, y], i) => <Circle key={i} x={x} y={y} radius={2} fill={ctx.look.seam} />);
  return (
    <Group>
      <Rect width={w} height={bh} cornerRadius={4} fill={ctx.look.casing} stroke={ctx.look.edge} strokeWidth={2} />
      {seams}
      {bolts}
      <Rect x={4} y={bh} width={w - 8} height={rail} fill={ctx.look.edge} />
    </Group>
  );
};
