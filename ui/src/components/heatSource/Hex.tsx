// A plate heat exchanger: the frame and its plate pack between the end
// plates, with the hot (red) and cold (blue) nozzles. It shows no tags.
import { Group, Line, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import { Nozzle, equipmentFacts } from '../pumps/equipmentParts';
import type { Drawer } from '../types';

const HOT = '#ef4444';
const COLD = '#3b82f6';

const draw: Drawer = (_c, w, h, ctx) => {
  const L = ctx.look;
  const x0 = w * 0.18;
  const x1 = w * 0.82;
  const y0 = h * 0.1;
  const y1 = h * 0.9;
  const plates = Math.max(4, Math.floor((x1 - x0) / 5));
  const nz = Math.max(3, w * 0.08);
  return (
    <Group>
      <Line points={[w * 0.06, y0 - 2, w * 0.94, y0 - 2]} stroke={L.metal} strokeWidth={3} />
      <Line points={[w * 0.06, y1 + 2, w * 0.94, y1 + 2]} stroke={L.metal} strokeWidth={3} />
      <Rect x={x0} y={y0} width={x1 - x0} height={y1 - y0} fill={L.body} stroke={L.outline} strokeWidth={1.5} />
      {Array.from({ length: plates - 1 }, (_, i) => (
        <Line key={i} points={[x0 + ((i + 1) * (x1 - x0)) / plates, y0 + 2, x0 + ((i + 1) * (x1 - x0)) / plates, y1 - 2]} stroke={L.outline} strokeWidth={0.75} opacity={0.5} />
      ))}
      <Rect x={w * 0.06} y={y0 - 4} width={w * 0.12} height={y1 - y0 + 8} fill={L.shade} stroke={L.outline} strokeWidth={1.5} />
      <Rect x={x1} y={y0 - 4} width={w * 0.1} height={y1 - y0 + 8} fill={L.shade} stroke={L.outline} strokeWidth={1.5} />
      <Nozzle points={[w * 0.06, h * 0.25, 1, h * 0.25]} width={nz} stroke={L.outline} fill={HOT} />
      <Nozzle points={[w * 0.06, h * 0.75, 1, h * 0.75]} width={nz} stroke={L.outline} fill={HOT} />
      <Nozzle points={[w * 0.92, h * 0.25, w - 1, h * 0.25]} width={nz} stroke={L.outline} fill={COLD} />
      <Nozzle points={[w * 0.92, h * 0.75, w - 1, h * 0.75]} width={nz} stroke={L.outline} fill={COLD} />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(false),
  type: 'Hex',
  caption: 'components.type.Hex',
  palette: { group: 'heatSource', rank: 2 },
  size: [90, 100],
  roles: [],
  conditionExempt: true,
  draw,
});
