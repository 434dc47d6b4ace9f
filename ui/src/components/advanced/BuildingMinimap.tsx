import { Circle, Group, Rect, Text } from 'react-konva';
import { t } from '../../messages';
import { styleOf } from '../../pages/model';
import { defineComponent } from '../descriptor';
import { SafeImage } from '../SafeImage';
import { colourOf, numberOf, type Drawer } from '../types';

/** The map image with its markers placed in per cent of the box. */
const draw: Drawer = (c, w, h) => {
  const s = styleOf(c);
  const markers = Array.isArray(c.markers) ? (c.markers as Array<Record<string, unknown>>) : [];
  return (
    <Group>
      <Rect width={w} height={h} fill="#0f172a" stroke="#334155" />
      {typeof s.mapImage === 'string' && s.mapImage !== '' && <SafeImage src={s.mapImage} width={w} height={h} />}
      {markers.map((m, i) => (
        <Group key={String(m.id ?? i)} x={(numberOf(m.x, 50) / 100) * w} y={(numberOf(m.y, 50) / 100) * h}>
          <Circle radius={6} fill={colourOf(m.color, '#ef4444')} />
          <Text x={8} y={-6} text={String(m.label ?? t('components.minimap.marker', i + 1))} fill={colourOf(s.markerTextColor, '#ffffff')} fontSize={numberOf(s.markerFontSize, 11)} />
        </Group>
      ))}
      {markers.length === 0 && <Text width={w} height={h} text={t('components.type.BuildingMinimap')} align="center" verticalAlign="middle" fill="#94a3b8" />}
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'BuildingMinimap',
  caption: 'components.type.BuildingMinimap',
  palette: { group: 'advanced', rank: 11 },
  size: [300, 200],
  draw,
});
