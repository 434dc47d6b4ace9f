// A water coil: fins across a frame and the serpentine tube, coloured by its
// water (hot red, chilled blue) while in service and grey otherwise.
import { Group, Line, Rect } from 'react-konva';
import { STOP } from '../fans/fanDrawing';
import type { Drawer } from '../types';

export function coil(water: string): Drawer {
  return (_c, w, h, ctx) => {
    const tube = ctx.on ? water : STOP;
    const fins = [];
    for (let y = 6; y < h - 3; y += 6) fins.push(<Line key={y} points={[2, y, w - 2, y]} stroke={ctx.look.seam} strokeWidth={0.8} />);
    const n = Math.max(4, Math.round(h / 12));
    const pts: number[] = [];
    for (let i = 0; i <= n; i++) {
      const y = 4 + ((h - 8) * i) / n;
      pts.push(i % 2 === 0 ? w * 0.22 : w * 0.78, y, i % 2 === 0 ? w * 0.78 : w * 0.22, y);
    }
    return (
      <Group>
        <Rect width={w} height={h} fill={ctx.look.face} stroke={ctx.look.outline} strokeWidth={2} />
        {fins}
        <Line name="coil-tube" points={pts} stroke={tube} strokeWidth={Math.max(2, w * 0.09)} lineJoin="round" lineCap="round" />
      </Group>
    );
  };
}
