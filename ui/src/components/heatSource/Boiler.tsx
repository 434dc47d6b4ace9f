// A boiler: the casing with its flue on top, the burner window showing a
// flickering flame while it fires (`sts`), the status lamp, and the water
// temperature `temp` on its panel as "<temp>℃".
import { Group, Line, Rect } from 'react-konva';
import { defineComponent } from '../descriptor';
import { StatusLamp, ValueText, drawn, equipmentFacts } from '../pumps/equipmentParts';
import { boundValue, stateOf } from '../pumps/equipmentState';
import type { Drawer } from '../types';

const draw: Drawer = (_c, w, h, ctx) => {
  const state = stateOf(ctx);
  const L = ctx.look;
  const firing = state === 'running';
  const temp = boundValue(ctx, 'temp');
  const top = h * 0.12;
  const flick = firing ? 0.85 + 0.15 * Math.sin(ctx.now / 90) : 0;
  const fx = w * 0.5;
  const fb = h * 0.86;
  const fh = h * 0.26 * flick;
  return (
    <Group {...drawn(state)}>
      <Rect x={w * 0.6} y={0} width={w * 0.16} height={top} fill={L.metal} stroke={L.outline} strokeWidth={1.5} />
      <Rect x={w * 0.04} y={top} width={w * 0.92} height={h - top - 1} cornerRadius={6} fill={L.body} stroke={L.outline} strokeWidth={2} />
      <Rect x={w * 0.14} y={top + h * 0.05} width={w * 0.72} height={h * 0.2} cornerRadius={3} fill={L.empty} stroke={L.outline} strokeWidth={1} />
      <ValueText x={w * 0.14} y={top + h * 0.05 + h * 0.1 - Math.min(16, w * 0.14) / 2} w={w * 0.72} text={temp === null ? '--.-℃' : `${temp}℃`} size={Math.min(16, w * 0.14)} fill={firing ? '#ef4444' : L.text} name="temp-text" />
      <StatusLamp x={w * 0.5} y={top + h * 0.31} r={Math.min(w, h) * 0.05} state={state} stroke={L.outline} />
      <Rect x={w * 0.22} y={h * 0.52} width={w * 0.56} height={h * 0.38} cornerRadius={4} fill="#0f172a" stroke={L.outline} strokeWidth={1.5} />
      {firing && (
        <Group listening={false} name="flame">
          <Line points={[fx - w * 0.16, fb, fx - w * 0.1, fb - fh * 0.6, fx, fb - fh, fx + w * 0.1, fb - fh * 0.55, fx + w * 0.16, fb]} closed tension={0.4} fill="#f97316" />
          <Line points={[fx - w * 0.08, fb, fx, fb - fh * 0.6, fx + w * 0.08, fb]} closed tension={0.4} fill="#fde047" />
        </Group>
      )}
      <Line points={[w * 0.26, fb + h * 0.02, w * 0.74, fb + h * 0.02]} stroke={L.metal} strokeWidth={3} />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(true),
  type: 'Boiler',
  caption: 'components.type.Boiler',
  palette: { group: 'heatSource', rank: 1 },
  size: [120, 200],
  roles: ['sts', 'temp'],
  conditionExempt: true,
  draw,
});
