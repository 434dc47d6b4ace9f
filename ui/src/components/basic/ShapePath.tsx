// Outside the palette: a closed shape along its `points` path (a diamond in
// its box when it has none), filled and outlined as the other shapes.
import { Line } from 'react-konva';
import { styleOf } from '../../pages/model';
import { defineComponent } from '../descriptor';
import { colourOf, dashFor, numberOf, pathPoints, type Drawer } from '../types';

const draw: Drawer = (c, w, h) => {
  const s = styleOf(c);
  const sw = numberOf(s.strokeWidth, 2);
  const pts = pathPoints(c.points) ?? [w / 2, 0, w, h / 2, w / 2, h, 0, h / 2];
  return (
    <Line
      name="shape-path"
      points={pts}
      closed
      fill={colourOf(s.backgroundColor ?? c.fill ?? c.color, '#334155')}
      stroke={colourOf(s.strokeColor, '#94a3b8')}
      strokeWidth={sw}
      dash={dashFor(s.lineType, sw)}
      opacity={numberOf(s.opacity, 1)}
      lineJoin="round"
    />
  );
};

export const descriptor = defineComponent({
  type: 'ShapePath',
  size: [100, 80],
  draw,
});
