import { Arrow as KArrow, Group, Line as KLine } from 'react-konva';
import { styleOf } from '../../pages/model';
import { defineComponent } from '../descriptor';
import { colourOf, dashFor, numberOf, pathPoints, type Drawer } from '../types';

/** Head sizes in multiples of the stroke width. */
const HEAD = { small: 1.5, medium: 3, large: 5 } as const;

const draw: Drawer = (c, w, h) => {
  const s = styleOf(c);
  const sw = numberOf(s.strokeWidth, 3);
  const pts = pathPoints(c.points) ?? [0, h / 2, w, h / 2];
  const size = sw * (HEAD[(s.arrowHeadSize as keyof typeof HEAD) ?? 'medium'] ?? 3);
  const style = s.arrowHeadStyle ?? 'filled';
  const stroke = colourOf(s.strokeColor, '#94a3b8');
  if (style === 'diamond') {
    const [x1, y1, x2, y2] = pts.slice(-4);
    const a = Math.atan2(y2 - y1, x2 - x1);
    const d = (r: number, t: number) => [x2 + r * Math.cos(a + t), y2 + r * Math.sin(a + t)];
    return (
      <Group>
        <KLine points={pts} stroke={stroke} strokeWidth={sw} dash={dashFor(s.lineType, sw)} hitStrokeWidth={Math.max(10, sw)} />
        <KLine points={[x2, y2, ...d(size, Math.PI - 0.5), ...d(size * 1.7, Math.PI), ...d(size, Math.PI + 0.5)]} closed fill={stroke} />
      </Group>
    );
  }
  return (
    <KArrow
      points={pts}
      stroke={stroke}
      fill={style === 'open' ? undefined : stroke}
      fillEnabled={style !== 'open'}
      strokeWidth={sw}
      pointerLength={size}
      pointerWidth={size}
      pointerAtBeginning={s.doubleArrow === true}
      dash={dashFor(s.lineType, sw)}
      hitStrokeWidth={Math.max(10, sw)}
    />
  );
};

export const descriptor = defineComponent({
  type: 'Arrow',
  caption: 'components.type.Arrow',
  palette: { group: 'basic', rank: 1 },
  size: [150, 30],
  roles: [],
  place: (w, h) => ({ points: `M 0,${h / 2} L ${w},${h / 2}`, style: { arrowHeadStyle: 'open', strokeColor: '#94a3b8' } }),
  draw,
  settings: ['arrowStyle', 'behaviourStyle'],
});
