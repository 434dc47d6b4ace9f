// A drainage pit below the floor: concrete walls, its water, one or two
// submersible pumps with risers through the cover. In alarm the water stands
// high and red with the alarm badge; a pump runs when `usePumpSts` is set and
// `sts` is 1.
import { Group, Line, Rect } from 'react-konva';
import { t } from '../../messages';
import { defineComponent } from '../descriptor';
import type { Drawer } from '../types';
import { Impellers, SubmersiblePump, ValueText, drawn, equipmentFacts, submersibleImpeller } from './equipmentParts';
import { RUN_COLOURS, pitState, spinAngle } from './equipmentState';

const draw: Drawer = (c, w, h, ctx) => {
  const L = ctx.look;
  const { alarm, pumps } = pitState(c, ctx);
  const floor = h * 0.2;
  const wall = Math.max(4, w * 0.05);
  const inner = w - 2 * wall;
  const water = alarm ? h * 0.3 : h * 0.58;
  const pw = Math.min(inner / (pumps.length * 2), h * 0.2);
  const ph = h * 0.3;
  const impellers: number[] = [];
  return (
    <Group {...drawn(alarm ? 'alarm' : pumps.some(Boolean) ? 'running' : 'stopped')}>
      <Rect x={0} y={floor} width={w} height={h - floor} fill={L.ground} stroke={L.outline} strokeWidth={1.5} />
      <Rect x={wall} y={floor} width={inner} height={h - floor - wall} fill={L.empty} />
      <Rect name={alarm ? 'water-alarm' : 'water'} x={wall} y={water} width={inner} height={h - wall - water} fill={alarm ? '#ef4444' : L.water} opacity={alarm ? 0.55 : 0.4} />
      <Line points={[wall, water, w - wall, water]} stroke={alarm ? '#ef4444' : L.waterTop} strokeWidth={1.5} />
      <Line points={[0, floor, w, floor]} stroke={L.outline} strokeWidth={2} />
      {pumps.flatMap((on, i) => {
        const cx = wall + (inner * (i + 1)) / (pumps.length + 1);
        impellers.push(...submersibleImpeller(cx - pw / 2, h - wall - ph - 1, pw, ph, spinAngle(on, ctx)));
        return [
          <Line key={`riser${i}`} name={`pump-${i + 1} state-${on ? 'running' : 'stopped'}`} points={[cx, h - wall - ph, cx, h * 0.06, w, h * 0.06]} stroke={L.pipe} strokeWidth={Math.max(3, pw * 0.25)} lineJoin="round" />,
          <SubmersiblePump key={`pump${i}`} x={cx - pw / 2} y={h - wall - ph - 1} w={pw} h={ph} fill={on ? RUN_COLOURS.running : RUN_COLOURS.stopped} stroke={L.outline} pipe={L.pipe} />,
        ];
      })}
      {alarm && <Rect x={w * 0.02} y={h * 0.02} width={w * 0.34} height={floor * 0.8} cornerRadius={3} fill="#ef4444" />}
      {alarm && <ValueText x={w * 0.02} y={h * 0.02 + floor * 0.15} w={w * 0.34} text={t('components.equipment.alarm')} size={Math.max(9, floor * 0.5)} fill="#ffffff" name="alarm-text" />}
      {/* Last, as one shape: nothing drawn after the pumps covers their impellers. */}
      <Impellers at={impellers} fill={L.outline} stroke={L.outline} />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...equipmentFacts(true),
  type: 'DrainagePit',
  caption: 'components.type.DrainagePit',
  palette: { group: 'pumps', rank: 7 },
  size: [160, 140],
  roles: ['sts', 'alarm'],
  conditionExempt: true,
  draw,
  settings: ['usePumpSts', 'useSinglePump'],
});
