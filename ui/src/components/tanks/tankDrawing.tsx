// Parts the tank drawings share: the water standing at a level in a box, the
// level text settings of the reservoirs, and the basins of a dual tank.
import Konva from 'konva';
import { Group, Line, Path, Rect, Shape } from 'react-konva';
import { drawingParts, numberOf, colourOf, type Look } from '../types';
import type { PageComponent } from '../../pages/model';
import { ValueText } from '../pumps/equipmentParts';
import { clampLevel, levelText } from '../pumps/equipmentState';
import { drawnOnce } from '../drawnOnce';

/** Water height in a box of height `h` for a level per cent (clamped to 0-100). */
export function waterHeight(level: number, h: number): number {
  return (h * clampLevel(level)) / 100;
}

/**
 * The water as one shape: its body at 55 % opacity and, above an empty box,
 * its surface line. A level moves with its value, so the water is one live
 * shape instead of a group of two.
 */
function waterScene(context: Konva.Context, shape: Konva.Shape): void {
  const w = shape.width();
  const wh = shape.height();
  const alpha = context._context.globalAlpha;
  context.beginPath();
  context.rect(0, 0, w, wh);
  context.closePath();
  context.setAttr('globalAlpha', alpha * 0.55);
  context.setAttr('fillStyle', shape.fill() as string);
  context.fill();
  context.setAttr('globalAlpha', alpha);
  if (wh <= 0) return;
  context.beginPath();
  context.moveTo(0, 0);
  context.lineTo(w, 0);
  context.setAttr('lineWidth', 1.5);
  context.setAttr('strokeStyle', shape.stroke() as string);
  context.stroke();
}

/**
 * Water in a box from its floor up to `level` per cent of the box height.
 * A level that never changes (`fixed`, the water of a drawing's decoration)
 * is drawn with plain shapes, which stay in the drawing's kept bitmaps.
 */
export function Water(p: { x: number; y: number; w: number; h: number; level: number; look: Look; colour?: string; fixed?: boolean }) {
  const wh = waterHeight(p.level, p.h);
  const top = p.y + p.h - wh;
  const fill = p.colour ?? p.look.water;
  if (!p.fixed) return <Shape name="level-fill" x={p.x} y={top} width={p.w} height={wh} sceneFunc={waterScene} fill={fill} stroke={p.look.waterTop} listening={false} />;
  return (
    <Group listening={false}>
      <Rect name="level-fill" x={p.x} y={top} width={p.w} height={wh} fill={fill} opacity={0.55} />
      {wh > 0 && <Line points={[p.x, top, p.x + p.w, top]} stroke={p.look.waterTop} strokeWidth={1.5} />}
    </Group>
  );
}

/** The reservoirs' level text: shown unless `showLevelLabel` is false, in `levelFontSize` and `levelTextColor`. */
export function levelLabel(c: PageComponent, fallbackSize: number, fallbackColour: string): { show: boolean; size: number; colour: string } {
  return { show: c.showLevelLabel !== false, size: numberOf(c.levelFontSize, fallbackSize), colour: colourOf(c.levelTextColor, fallbackColour) };
}

/** Share of a reservoir's height that a full basin fills. */
export const FULL_SHARE = 0.8;

/**
 * The front of a panel reservoir: its panel grid, one basin per level (two
 * with a partition and the captions "A" and "B" in dual mode), the water up
 * to 80 % of the height at a full level, and each basin's level text.
 */
export function PanelFront(p: { c: PageComponent; x: number; y: number; w: number; h: number; levels: readonly number[]; look: Look; basinText: (i: number) => string; textSize: number }) {
  const { x, y, w, h, look: L, levels } = p;
  const bw = w / levels.length;
  const label = levelLabel(p.c, p.textSize, L.text);
  const basins = levels.length > 1 ? levels.map((_, i) => p.basinText(i)) : [];
  // The body, grid, partition, outline and basin captions are made once for the panel's place and look: only the water and level texts follow the values.
  const fixed = drawnOnce(p.c, 'panel-front', [x, y, w, h, L, p.textSize, levels.length, ...basins], () => {
    const cols = Math.max(2, Math.round(w / Math.max(24, h * 0.3)));
    const rows = Math.max(2, Math.round(h / Math.max(24, h * 0.3)));
    // The grid's lines of each direction as one path: lines of one direction never cross.
    let across = '';
    for (let i = 0; i < cols - 1; i++) across += `M${x + ((i + 1) * w) / cols} ${y}L${x + ((i + 1) * w) / cols} ${y + h}`;
    let down = '';
    for (let i = 0; i < rows - 1; i++) down += `M${x} ${y + ((i + 1) * h) / rows}L${x + w} ${y + ((i + 1) * h) / rows}`;
    return {
      body: <Rect x={x} y={y} width={w} height={h} fill={L.body} />,
      across: <Path data={across} stroke={L.outline} strokeWidth={0.5} opacity={0.35} />,
      down: <Path data={down} stroke={L.outline} strokeWidth={0.5} opacity={0.35} />,
      partition: levels.length > 1 && <Line points={[x + bw, y, x + bw, y + h]} stroke={L.outline} strokeWidth={2} />,
      outline: <Rect x={x} y={y} width={w} height={h} stroke={L.outline} strokeWidth={1.5} />,
      basins: basins.map((text, i) => <ValueText key={`b${i}`} x={x + i * bw} y={y + h * 0.06} w={bw} text={text} size={label.size * 0.8} fill={L.text} name="basin-text" />),
    };
  });
  return (
    <Group listening={false}>
      {fixed.body}
      {levels.map((lv, i) => (
        <Water key={i} x={x + i * bw + 1} y={y + h * (1 - FULL_SHARE)} w={bw - 2} h={h * FULL_SHARE - 1} level={lv} look={L} />
      ))}
      {fixed.across}
      {fixed.down}
      {fixed.partition}
      {fixed.outline}
      {levels.flatMap((lv, i) => [
        levels.length > 1 && fixed.basins[i],
        label.show && <ValueText key={`t${i}`} x={x + i * bw} y={y + h * 0.45} w={bw} text={levelText(lv, 1)} size={label.size} fill={label.colour} name="level-text" />,
      ])}
    </Group>
  );
}

/** The top and right faces of a box whose front is (x, y, w, h), receding `d` up and right. */
export function IsoFaces(p: { x: number; y: number; w: number; h: number; d: number; top: string; side: string; stroke: string }) {
  const { x, y, w, h, d } = p;
  return (
    <Group listening={false}>
      <Line points={[x, y, x + d, y - d, x + w + d, y - d, x + w, y]} closed fill={p.top} stroke={p.stroke} strokeWidth={1.5} />
      <Line points={[x + w, y, x + w + d, y - d, x + w + d, y - d + h, x + w, y + h]} closed fill={p.side} stroke={p.stroke} strokeWidth={1.5} />
    </Group>
  );
}

drawingParts(Water, PanelFront, IsoFaces);
