import { Circle, Group, Line, Rect, Text } from 'react-konva';
import { defineComponent } from '../descriptor';
import { numberOf, type Drawer } from '../types';

/** The outdoor-reset line from (x1, y1) to (x2, y2) over -20…40 °C outdoors and 0…100 °C supply. */
const draw: Drawer = (c, w, h, ctx) => {
  const v = (role: string, fallback: number) => (ctx.monitoring && c.tags?.[role] ? numberOf(ctx.read(role), fallback) : fallback);
  const x1 = v('x1', -10);
  const x2 = v('x2', 20);
  const y1 = v('y1', 70);
  const y2 = v('y2', 40);
  // Unbound `sts` counts as heating in use.
  const heating = !(ctx.monitoring && c.tags?.sts) || numberOf(ctx.read('sts'), 0) > 0;
  const pad = 30;
  const xs = (x: number) => pad + ((x - -20) / 60) * (w - 2 * pad);
  const ys = (y: number) => h - pad - ((y - 0) / 100) * (h - 2 * pad);
  return (
    <Group>
      <Rect width={w} height={h} fill="#0f172a" stroke="#334155" cornerRadius={6} />
      <Line points={[pad, pad, pad, h - pad, w - pad, h - pad]} stroke="#64748b" />
      <Line points={[xs(x1), ys(y1), xs(x2), ys(y2)]} stroke={heating ? '#f97316' : '#64748b'} strokeWidth={3} />
      <Circle x={xs(x1)} y={ys(y1)} radius={4} fill="#f97316" />
      <Circle x={xs(x2)} y={ys(y2)} radius={4} fill="#f97316" />
      <Text x={pad} y={6} text={`(${x1}, ${y1}) → (${x2}, ${y2})`} fill="#cbd5e1" fontSize={11} />
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'OutdoorResetChart',
  caption: 'components.type.OutdoorResetChart',
  palette: { group: 'advanced', rank: 6 },
  size: [260, 180],
  roles: ['sts', 'x1', 'x2', 'y1', 'y2'],
  draw,
});
