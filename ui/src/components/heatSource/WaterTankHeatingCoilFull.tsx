// A water tank with its heating coil: the coil winds through the water near
// the floor from its inlet to its outlet, red while heating (`sts`) with heat
// rising from it, grey while off.
import { Group, Line, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import { drawn, equipmentFacts } from '../pumps/equipmentParts';
import type { Drawer } from '../types';
import { Water } from '../tanks/tankDrawing';
import { RUN_COLOURS } from '../pumps/equipmentState';

const COIL_HOT = '#ef4444';

const draw: Drawer = (_c, w, h, ctx) => {
  const L = ctx.look;
  const heating = ctx.on;
  const x0 = w * 0.1;
  const x1 = w * 0.9;
  const y0 = h * 0.1;
  const y1 = h * 0.94;
  const cy0 = h * 0.62;
  const cy1 = h * 0.86;
  const loops = 5;
  const pts: number[] = [w * 0.02, cy0];
  for (let i = 0; i <= loops; i++) {
    const x = x0 + 8 + ((x1 - x0 - 16) * i) / loops;
    pts.push(x, i % 2 === 0 ? cy0 : cy1, x, i % 2 === 0 ? cy1 : cy0);
  }
  pts.push(w * 0.98, pts[pts.length - 1]);
  const coil = heating ? COIL_HOT : RUN_COLOURS.stopped;
  return (
    <Group {...drawn(heating ? 'running' : 'stopped')}>
      <Rect x={x0} y={y0} width={x1 - x0} height={y1 - y0} fill={L.body} />
      <Water x={x0 + 1} y={y0 + 1} w={x1 - x0 - 2} h={y1 - y0 - 2} level={80} fixed look={L} />
      <Rect x={x0} y={y0} width={x1 - x0} height={y1 - y0} stroke={L.outline} strokeWidth={2} cornerRadius={3} />
      <Line name="coil" points={pts} stroke={coil} strokeWidth={Math.max(2, h * 0.035)} lineJoin="round" lineCap="round" listening={false} />
      {heating &&
        [0.3, 0.5, 0.7].map((k) => (
          <Line key={k} points={[w * k, h * 0.55, w * k + 4, h * 0.47, w * k, h * 0.39, w * k + 4, h * 0.31]} tension={0.5} stroke={COIL_HOT} strokeWidth={1.5} opacity={0.6} listening={false} />
        ))}
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(false),
  type: 'WaterTankHeatingCoilFull',
  caption: 'components.type.WaterTankHeatingCoilFull',
  palette: { group: 'heatSource', rank: 4 },
  size: [200, 140],
  roles: ['sts'],
  conditionExempt: true,
  draw,
});
