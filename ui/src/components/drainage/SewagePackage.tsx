// A packaged sewage treatment unit: its tank of chambers, the blower and the
// control panel. It shows only its `alarm`: the lamp turns red and the alarm
// badge shows while it is on, green otherwise (grey in the editor).
import { Circle, Group, Line, Rect } from 'react-konva';
import { t } from '../../messages';
import { defineComponent } from '../descriptor';
import { Motor, StatusLamp, ValueText, drawn, equipmentFacts } from '../pumps/equipmentParts';
import { runState } from '../pumps/equipmentState';
import type { Drawer } from '../types';
import { Water } from '../tanks/tankDrawing';

const draw: Drawer = (_c, w, h, ctx) => {
  const L = ctx.look;
  const state = runState(ctx.monitoring, ctx.monitoring ? ctx.read('alarm') : undefined);
  const tx = w * 0.03;
  const ty = h * 0.3;
  const tw = w * 0.7;
  const th = h * 0.66;
  const cw = tw / 3;
  return (
    <Group {...drawn(state === 'fault' ? 'alarm' : 'normal')}>
      <Rect x={tx} y={ty} width={tw} height={th} fill={L.body} />
      {[0, 1, 2].map((i) => (
        <Water key={i} x={tx + i * cw + 1} y={ty + 2} w={cw - 2} h={th - 4} level={72} fixed look={L} colour={i === 0 ? '#a16207' : undefined} />
      ))}
      <Line points={[tx + cw, ty, tx + cw, ty + th * 0.8]} stroke={L.outline} strokeWidth={2} />
      <Line points={[tx + 2 * cw, ty + th * 0.2, tx + 2 * cw, ty + th]} stroke={L.outline} strokeWidth={2} />
      <Rect x={tx} y={ty} width={tw} height={th} stroke={state === 'fault' ? '#ef4444' : L.outline} strokeWidth={2} />
      <Line points={[tx + cw * 1.5, ty - h * 0.08, tx + cw * 1.5, ty + th * 0.85]} stroke={L.pipe} strokeWidth={2} />
      {[0, 1, 2].map((k) => (
        <Circle key={k} x={tx + cw * (1.3 + k * 0.2)} y={ty + th * (0.3 + k * 0.17)} radius={Math.max(1.5, cw * 0.05)} stroke="#ffffff" strokeWidth={1} listening={false} />
      ))}
      <Motor x={tx + cw * 1.1} y={ty - h * 0.2} w={cw * 0.8} h={h * 0.14} fill={L.body} stroke={L.outline} />
      <Rect x={w * 0.77} y={h * 0.3} width={w * 0.2} height={h * 0.66} cornerRadius={2} fill={L.shade} stroke={L.outline} strokeWidth={1.5} />
      <StatusLamp x={w * 0.87} y={h * 0.42} r={Math.min(w, h) * 0.06} state={state} stroke={L.outline} />
      {state === 'fault' && (
        <Group listening={false}>
          <Rect x={w * 0.6} y={h * 0.02} width={w * 0.38} height={h * 0.2} cornerRadius={3} fill="#ef4444" />
          <ValueText x={w * 0.6} y={h * 0.02 + h * 0.1 - Math.max(9, h * 0.12) / 2} w={w * 0.38} text={t('components.equipment.alarm')} size={Math.max(9, h * 0.12)} fill="#ffffff" name="alarm-text" />
        </Group>
      )}
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(false),
  type: 'SewagePackage',
  caption: 'components.type.SewagePackage',
  palette: { group: 'drainage', rank: 1 },
  size: [180, 120],
  roles: ['alarm'],
  draw,
});
