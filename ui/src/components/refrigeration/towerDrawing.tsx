// The cooling tower drawings: a casing with its air-inlet louvres and the
// basin, the fan on top turning while the tower runs (`sts`), falling water
// while it runs; front, round-bodied and isometric forms.
import Konva from 'konva';
import { Ellipse, Group, Line, Path, Rect, Shape } from 'react-konva';
import type { Drawer } from '../types';
import { Impeller, drawn } from '../pumps/equipmentParts';
import { RUN_COLOURS, spinAngle, stateOf } from '../pumps/equipmentState';
import { IsoFaces } from '../tanks/tankDrawing';

/** The falling water's streaks as one shape: they move on every tick, so they are one live shape instead of three. */
function fallingWater(context: Konva.Context, shape: Konva.Shape): void {
  const at = shape.getAttr('at') as readonly number[];
  context.beginPath();
  for (let k = 0; k + 1 < at.length; k += 2) {
    context.moveTo(at[k], at[k + 1]);
    context.lineTo(at[k], at[k + 1] + 5);
  }
  context.strokeShape(shape);
}

export function towerDrawing(form: 'front' | 'round' | 'iso'): Drawer {
  return (_c, w, h, ctx) => {
    const state = stateOf(ctx);
    const L = ctx.look;
    const running = state === 'running';
    const angle = spinAngle(running, ctx, 600);
    const d = form === 'iso' ? Math.min(w, h) * 0.22 : 0;
    const stackH = form === 'iso' ? 0 : h * 0.14;
    const top = stackH + d + h * 0.02;
    const x0 = form === 'round' ? w * 0.14 : w * 0.04;
    const x1 = form === 'round' ? w * 0.86 : w * 0.96 - d;
    const basin = h * 0.86;
    const fanColour = RUN_COLOURS[state];
    const louvreTop = top + (basin - top) * 0.55;
    const louvres = 4;
    const body =
      form === 'round' ? (
        <Line points={[x0, basin, x0 + w * 0.06, top + (basin - top) * 0.45, w * 0.22, top, w * 0.78, top, x1 - w * 0.06, top + (basin - top) * 0.45, x1, basin]} closed tension={0.25} fill={L.body} stroke={L.outline} strokeWidth={2} />
      ) : (
        <Rect x={x0} y={top} width={x1 - x0} height={basin - top} fill={L.body} stroke={L.outline} strokeWidth={2} />
      );
    // The louvres as one path: they never cross.
    const inset = form === 'round' ? w * 0.06 : 3;
    let louvreData = '';
    for (let i = 0; i < louvres; i++) {
      const y = louvreTop + ((basin - louvreTop) * (i + 0.5)) / louvres;
      louvreData += `M${x0 + inset} ${y - 3}L${x1 - inset} ${y + 3}`;
    }
    const cx = (x0 + x1) / 2;
    const fanR = (x1 - x0) * 0.32;
    return (
      <Group {...drawn(state)}>
        {form === 'iso' && <IsoFaces x={x0} y={top} w={x1 - x0} h={basin - top} d={d} top={L.shade} side={L.metal} stroke={L.outline} />}
        {body}
        <Path data={louvreData} stroke={L.outline} strokeWidth={1.5} opacity={0.7} listening={false} />
        {running && (
          <Shape
            name="falling-water"
            at={[0.3, 0.5, 0.7].flatMap((k, i) => [x0 + (x1 - x0) * k, top + (basin - top) * 0.12 + ((ctx.now / 8 + i * 11) % ((basin - top) * 0.35))])}
            sceneFunc={fallingWater}
            stroke={L.water}
            strokeWidth={2}
            listening={false}
          />
        )}
        <Rect x={x0 - w * 0.02} y={basin} width={x1 - x0 + w * 0.04} height={h * 0.12} fill={L.water} opacity={0.6} stroke={L.outline} strokeWidth={1.5} />
        {form === 'iso' ? (
          <Group x={cx + d / 2} y={top - d / 2} scaleY={0.45} listening={false}>
            <Ellipse radiusX={fanR * 1.1} radiusY={fanR * 1.1} fill={L.empty} stroke={L.outline} strokeWidth={2} />
            <Impeller x={0} y={0} r={fanR} angle={angle} fill={fanColour} stroke={L.outline} blades={4} />
          </Group>
        ) : (
          <Group listening={false}>
            <Rect x={cx - fanR * 1.2} y={top - stackH} width={fanR * 2.4} height={stackH} fill={L.shade} stroke={L.outline} strokeWidth={1.5} />
            <Group x={cx} y={top - stackH * 0.5} scaleY={0.3}>
              <Impeller x={0} y={0} r={fanR * 1.1} angle={angle} fill={fanColour} stroke={L.outline} blades={4} />
            </Group>
          </Group>
        )}
      </Group>
    );
  };
}
