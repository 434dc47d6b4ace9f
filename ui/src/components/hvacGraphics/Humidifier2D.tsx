// A spray humidifier: a header with nozzles that spray drifting droplets
// while it runs.
import Konva from 'konva';
import { Group, Line, Rect, Shape } from 'react-konva';
import { defineComponent } from '../descriptor';
import { ROTATING, RUN, STOP } from '../fans/fanDrawing';
import { STS } from '../roles';
import type { Drawer } from '../types';
import { HVAC_LOOKS } from './hvacDrawing';

/** The drifting droplets as one shape: they move on every frame, and as one shape they cost one live shape instead of one each. */
function droplets(context: Konva.Context, shape: Konva.Shape): void {
  const at = shape.getAttr('drops') as number[];
  const r = shape.getAttr('dropRadius') as number;
  context.beginPath();
  for (let i = 0; i + 1 < at.length; i += 2) {
    context.moveTo(at[i] + r, at[i + 1]);
    context.arc(at[i], at[i + 1], r, 0, Math.PI * 2, false);
  }
  context.fillShape(shape);
}

const draw: Drawer = (_c, w, h, ctx) => {
  const spraying = ctx.on;
  const nozzles = Math.max(3, Math.round(h / 25));
  const px = w * 0.22;
  // The clock moves the drops alone: read only while there are some.
  const drift = ctx.monitoring && spraying ? (ctx.now % 900) / 900 : 0;
  const nozzleLines = [];
  const drops: number[] = [];
  for (let i = 0; i < nozzles; i++) {
    const y = ((i + 0.5) * h) / nozzles;
    nozzleLines.push(<Line key={`n${i}`} points={[px, y, px + w * 0.12, y]} stroke={ctx.look.outline} strokeWidth={2} />);
    if (spraying)
      for (let k = 0; k < 3; k++) {
        const d = ((k / 3 + drift) % 1) * w * 0.6;
        drops.push(px + w * 0.16 + d, y + (k - 1) * d * 0.25);
      }
  }
  return (
    <Group>
      <Rect width={w} height={h} fill={ctx.look.face} stroke={ctx.look.seam} strokeWidth={1} dash={[4, 3]} />
      <Rect x={px - w * 0.08} y={2} width={w * 0.16} height={h - 4} cornerRadius={3} fill={spraying ? RUN : STOP} stroke={ctx.look.outline} strokeWidth={1} />
      {nozzleLines}
      {spraying && <Shape name="droplets" width={w} height={h} drops={drops} dropRadius={Math.max(1.5, w * 0.04)} fill="#38bdf8" sceneFunc={droplets} />}
    </Group>
  );
};

export const descriptor = defineComponent({
  ...ROTATING,
  type: 'Humidifier2D',
  caption: 'components.type.Humidifier2D',
  palette: { group: 'hvacGraphics', rank: 7 },
  size: [50, 100],
  roles: STS,
  looks: HVAC_LOOKS,
  draw,
});
