// "고급": the outdoor-reset chart and the minimap; the other advanced types
// draw as the grey box until they have views of their own.
import { Circle, Group, Line, Rect, Text } from 'react-konva';
import { styleOf } from '../../pages/model';
import { GREY_BOX_TYPES } from '../catalog';
import { greyBox } from '../GreyBox';
import { SafeImage } from '../SafeImage';
import { colourOf, numberOf, type Drawer } from '../types';

const outdoorReset: Drawer = (c, w, h, ctx) => {
  const v = (role: string, fallback: number) => (ctx.monitoring && c.tags?.[role] ? numberOf(ctx.read(role), fallback) : fallback);
  const x1 = v('x1', -10);
  const x2 = v('x2', 20);
  const y1 = v('y1', 70);
  const y2 = v('y2', 40);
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

const minimap: Drawer = (c, w, h) => {
  const s = styleOf(c);
  const markers = Array.isArray(c.markers) ? (c.markers as Array<Record<string, unknown>>) : [];
  return (
    <Group>
      <Rect width={w} height={h} fill="#0f172a" stroke="#334155" />
      {typeof s.mapImage === 'string' && s.mapImage !== '' && <SafeImage src={s.mapImage} width={w} height={h} />}
      {markers.map((m, i) => (
        <Group key={String(m.id ?? i)} x={(numberOf(m.x, 50) / 100) * w} y={(numberOf(m.y, 50) / 100) * h}>
          <Circle radius={6} fill={colourOf(m.color, '#ef4444')} />
          <Text x={8} y={-6} text={String(m.label ?? `마커 ${i + 1}`)} fill={colourOf(s.markerTextColor, '#ffffff')} fontSize={numberOf(s.markerFontSize, 11)} />
        </Group>
      ))}
      {markers.length === 0 && <Text width={w} height={h} text="배수펌프 위치(미니맵)" align="center" verticalAlign="middle" fill="#94a3b8" />}
    </Group>
  );
};

export const advancedDrawers: Record<string, Drawer> = {
  ...Object.fromEntries([...GREY_BOX_TYPES].map((t) => [t, greyBox])),
  OutdoorResetChart: outdoorReset,
  BuildingMinimap: minimap,
};
