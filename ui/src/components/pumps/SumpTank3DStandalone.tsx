// A sump seen from above the front edge: its level (`val`) rising on the
// front face with the level text, two pumps (the first from `sts`, the second
// from `val2`), and the high-level alarm look from 90 % up.
import { Group, Line, Rect } from 'react-konva';
import { t } from '../../messages';
import { defineComponent } from '../descriptor';
import { drawnOnce } from '../drawnOnce';
import type { Drawer } from '../types';
import { Impellers, SubmersiblePump, ValueText, drawn, equipmentFacts, submersibleImpeller } from './equipmentParts';
import { RUN_COLOURS, clampLevel, levelText, spinAngle, sumpState } from './equipmentState';

const draw: Drawer = (c, w, h, ctx) => {
  const L = ctx.look;
  const { level, pumps, alarm } = sumpState(c, ctx);
  const d = Math.min(w, h) * 0.16;
  const x0 = 0;
  const fw = w - d;
  const top = d + h * 0.08;
  const fh = h - top - 2;
  const waterH = (fh * clampLevel(level)) / 100;
  const waterColour = alarm ? '#ef4444' : L.water;
  const pw = fw * 0.16;
  const ph = fh * 0.42;
  const textSize = Math.max(10, Math.min(18, h * 0.1));
  const impellers: number[] = [];
  const facts = [w, h, L];
  // The sump's faces, its alarm text and each pump in its two state colours are made once for its size and look.
  const fixed = drawnOnce(c, 'sump', facts, () => ({
    top: <Line points={[x0, top, x0 + d, top - d, x0 + fw + d, top - d, x0 + fw, top]} closed fill={L.shade} stroke={L.outline} strokeWidth={1.5} />,
    side: <Line points={[x0 + fw, top, x0 + fw + d, top - d, x0 + fw + d, top - d + fh, x0 + fw, top + fh]} closed fill={L.metal} stroke={L.outline} strokeWidth={1.5} />,
    front: <Rect x={x0} y={top} width={fw} height={fh} fill={L.empty} stroke={L.outline} strokeWidth={1.5} />,
    alarm: <ValueText x={x0 + fw * 0.56} y={top + fh * 0.08 + textSize * 1.2} w={fw * 0.44} text={t('components.equipment.highLevel')} size={textSize * 0.8} fill="#ef4444" name="alarm-text" />,
  }));
  const pump = (i: number, on: boolean) =>
    drawnOnce(c, on ? `pump-on${i}` : `pump-off${i}`, facts, () => {
      const cx = x0 + fw * (i === 0 ? 0.2 : 0.45);
      return [
        <Line key={`riser${i}`} name={`pump-${i + 1} state-${on ? 'running' : 'stopped'}`} points={[cx, top + fh - ph, cx, top - d * 0.5 - h * 0.06]} stroke={L.pipe} strokeWidth={Math.max(3, pw * 0.25)} />,
        <SubmersiblePump key={`pump${i}`} x={cx - pw / 2} y={top + fh - ph - 1} w={pw} h={ph} fill={on ? RUN_COLOURS.running : RUN_COLOURS.stopped} stroke={L.outline} pipe={L.pipe} />,
      ];
    });
  return (
    <Group {...drawn(alarm ? 'alarm' : 'normal', [level])}>
      {fixed.top}
      {fixed.side}
      {fixed.front}
      <Rect name="level-fill" x={x0 + 1} y={top + fh - waterH} width={fw - 2} height={waterH} fill={waterColour} opacity={0.45} />
      {pumps.flatMap((on, i) => {
        const cx = x0 + fw * (i === 0 ? 0.2 : 0.45);
        impellers.push(...submersibleImpeller(cx - pw / 2, top + fh - ph - 1, pw, ph, spinAngle(on, ctx)));
        return pump(i, on);
      })}
      <ValueText x={x0 + fw * 0.56} y={top + fh * 0.08} w={fw * 0.44} text={levelText(level, 1)} size={textSize} fill={alarm ? '#ef4444' : L.text} name="level-text" />
      {alarm && fixed.alarm}
      {/* Last, as one shape: nothing drawn after the pumps covers their impellers. */}
      <Impellers at={impellers} fill={L.outline} stroke={L.outline} />
    </Group>
  );
};

export const descriptor = defineComponent({
  // Its first pump runs while `sts` is unbound.
  ...equipmentFacts('always'),
  type: 'SumpTank3DStandalone',
  caption: 'components.type.SumpTank3DStandalone',
  palette: { group: 'pumps', rank: 8 },
  size: [220, 170],
  roles: ['val', 'sts', 'val2'],
  conditionExempt: true,
  draw,
});
