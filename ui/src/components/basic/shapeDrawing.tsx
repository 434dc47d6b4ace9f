// The drawings shared by the shapes and the lines of "기본".
import { Circle, Ellipse, Line as KLine, Rect } from 'react-konva';
import { styleOf } from '../../pages/model';
import { colourOf, dashFor, numberOf, pathPoints, type Drawer } from '../types';

const shapeFill = (c: Parameters<Drawer>[0]) => colourOf(styleOf(c).backgroundColor ?? c.fill ?? c.color, '#334155');
const shapeStroke = (c: Parameters<Drawer>[0]) => colourOf(styleOf(c).strokeColor, '#94a3b8');

/** A rectangle; `cornerRadius` is the rounding a shape has when its style names none. */
export const rectDrawing =
  (cornerRadius: number): Drawer =>
  (c, w, h) => {
    const s = styleOf(c);
    const sw = numberOf(s.strokeWidth, 2);
    return (
      <Rect
        width={w}
        height={h}
        fill={shapeFill(c)}
        stroke={shapeStroke(c)}
        strokeWidth={sw}
        dash={dashFor(s.lineType, sw)}
        cornerRadius={numberOf(s.cornerRadius, cornerRadius)}
        opacity={numberOf(s.opacity, 1)}
      />
    );
  };

/** A circle in the short side of the box, or an ellipse filling it. */
export const roundDrawing =
  (circle: boolean): Drawer =>
  (c, w, h) => {
    const s = styleOf(c);
    const sw = numberOf(s.strokeWidth, 2);
    const common = { fill: shapeFill(c), stroke: shapeStroke(c), strokeWidth: sw, dash: dashFor(s.lineType, sw), opacity: numberOf(s.opacity, 1) };
    return circle ? <Circle x={w / 2} y={h / 2} radius={Math.min(w, h) / 2} {...common} /> : <Ellipse x={w / 2} y={h / 2} radiusX={w / 2} radiusY={h / 2} {...common} />;
  };

/** A line along its `points`, else along `fallback` points of the box. */
export const lineDrawing =
  (fallback: (w: number, h: number) => number[]): Drawer =>
  (c, w, h) => {
    const s = styleOf(c);
    const sw = numberOf(s.strokeWidth, 3);
    const pts = pathPoints(c.points) ?? fallback(w, h);
    return <KLine points={pts} stroke={colourOf(s.strokeColor ?? c.color, '#94a3b8')} strokeWidth={sw} dash={dashFor(s.lineType, sw)} hitStrokeWidth={Math.max(10, sw)} lineCap="round" lineJoin="round" />;
  };
