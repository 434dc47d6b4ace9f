// The septic tank in detail: a tank of three chambers with the access covers
// on its top; its contents stand at the level of `lvl` or
// `val` when bound; air bubbles rise in the aeration chamber while `sts` runs
// its blower.
import { Group, Line, Rect, Shape } from 'react-konva';
import { lamps } from '../controllers/controllerDrawing';
import { defineComponent } from '../descriptor';
import { drawn, equipmentFacts } from '../pumps/equipmentParts';
import { levelOf } from '../pumps/equipmentState';
import { isOnValue } from '../../pages/values';
import type { Drawer } from '../types';
import { IsoFaces, Water } from './tankDrawing';

const SLUDGE = '#a16207';
const CONTENTS = 70;

const draw: Drawer = (c, w, h, ctx) => {
  const L = ctx.look;
  const bound = ctx.monitoring && (ctx.read('lvl') !== undefined || ctx.read('val') !== undefined);
  const level = bound ? levelOf(c, ctx, ['lvl', 'val']) : CONTENTS;
  const aerating = ctx.monitoring && isOnValue(ctx.read('sts'));
  const d = Math.min(w, h) * 0.2;
  const ground = h * 0.22;
  const fy = ground;
  const fw = w - d - 2;
  const fh = h - fy - 2;
  const cw = fw / 3;
  const rise = (k: number) => fy + fh - 4 - ((ctx.now / 15 + k * 17) % (fh * (level / 100) * 0.9 + 1));
  return (
    <Group {...drawn(aerating ? 'running' : 'stopped', [level])}>
      <IsoFaces x={1} y={fy} w={fw} h={fh} d={d} top={L.shade} side={L.metal} stroke={L.outline} />
      <Rect x={1} y={fy} width={fw} height={fh} fill={L.body} />
      {[0, 1, 2].map((i) => (
        <Water key={i} x={2 + i * cw} y={fy + 2} w={cw - 2} h={fh - 4} level={level} look={L} colour={i === 0 ? SLUDGE : undefined} />
      ))}
      <Line points={[1 + cw, fy, 1 + cw, fy + fh * 0.8]} stroke={L.outline} strokeWidth={2} />
      <Line points={[1 + 2 * cw, fy + fh * 0.2, 1 + 2 * cw, fy + fh]} stroke={L.outline} strokeWidth={2} />
      <Rect x={1} y={fy} width={fw} height={fh} stroke={L.outline} strokeWidth={1.5} />
      {[0, 1, 2].map((i) => (
        <Rect key={`m${i}`} x={1 + i * cw + cw * 0.3 + d * 0.4} y={fy - d * 0.65} width={cw * 0.4} height={d * 0.3} fill={L.metal} stroke={L.outline} strokeWidth={1} />
      ))}
      {aerating && <Shape name="bubbles" lamps={[0, 1, 2, 3].flatMap((k) => [1 + cw * (1.3 + (k % 2) * 0.4), rise(k)])} lampRadius={Math.max(1.5, cw * 0.05)} sceneFunc={lamps} stroke="#ffffff" strokeWidth={1} listening={false} />}
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(true),
  type: 'SepticTank3D',
  caption: 'components.type.SepticTank3D',
  palette: { group: 'tanks', rank: 8 },
  size: [240, 140],
  roles: ['sts'],
  conditionExempt: true,
  draw,
});
