// The booster set drawing: `pumpCount` vertical pumps between the suction
// header (below) and the discharge header (above), each in its own running
// colour (`color`, else green), with a pressure tank; the detailed form adds
// the control panel with a lamp per pump, check valves and a pressure gauge.
import { Circle, Group, Line, Rect } from 'react-konva';
import { t } from '../../messages';
import type { Drawer } from '../types';
import { Impellers, Motor, ValueText, drawn } from './equipmentParts';
import { RUN_COLOURS, boosterRunning, spinAngle } from './equipmentState';
import { drawnOnce } from '../drawnOnce';

export function boosterDrawing(detailed: boolean): Drawer {
  return (c, w, h, ctx) => {
    const L = ctx.look;
    const runColour = typeof c.color === 'string' && c.color ? c.color : RUN_COLOURS.running;
    const running = boosterRunning(c, ctx);
    const left = detailed ? w * 0.22 : w * 0.04;
    const right = w * 0.8;
    const topY = h * 0.14;
    const botY = h * 0.86;
    const header = Math.max(4, h * 0.06);
    const slot = (right - left) / running.length;
    const pw = Math.min(slot * 0.56, h * 0.3);
    const label = Math.max(9, Math.min(13, h * 0.08));
    const facts = [w, h, L, running.length];
    // Everything but the pumps' and lamps' state colours and the impellers is made once for the set's size and look.
    const fixed = drawnOnce(c, 'booster', facts, () => ({
      suction: <Line points={[left - w * 0.03, botY, right + w * 0.02, botY]} stroke={L.pipe} strokeWidth={header} />,
      discharge: <Line points={[left - w * 0.03, topY, w, topY]} stroke={L.pipe} strokeWidth={header} />,
      pumps: running.map((_, i) => {
        const cx = left + slot * (i + 0.5);
        return {
          inlet: <Line key={`in${i}`} points={[cx, botY, cx, h * 0.74, cx + pw * 0.7, h * 0.74]} stroke={L.pipe} strokeWidth={header * 0.7} />,
          outlet: <Line key={`out${i}`} points={[cx - pw * 0.45, h * 0.62, cx - pw * 0.45, topY]} stroke={L.pipe} strokeWidth={header * 0.7} />,
          check: <Line key={`check${i}`} points={[cx - pw * 0.45 - pw * 0.22, h * 0.3, cx - pw * 0.45 + pw * 0.22, h * 0.36]} stroke={L.outline} strokeWidth={2} />,
          motor: <Motor key={`motor${i}`} x={cx - pw * 0.4} y={h * 0.26} w={pw * 0.8} h={h * 0.24} fill={L.body} stroke={L.outline} />,
          label: <ValueText key={`label${i}`} x={cx - slot / 2} y={h * 0.88} w={slot} text={t('components.equipment.pumpNo', i + 1)} size={label} fill={L.text} name="pump-label" />,
        };
      }),
      riser: <Line points={[w * 0.9, topY, w * 0.9, h * 0.3]} stroke={L.pipe} strokeWidth={header * 0.7} />,
      tank: <Rect x={w * 0.84} y={h * 0.3} width={w * 0.12} height={h * 0.5} cornerRadius={w * 0.06} fill={L.body} stroke={L.outline} strokeWidth={1.5} />,
      panel: detailed && <Rect x={w * 0.02} y={h * 0.22} width={w * 0.15} height={h * 0.62} cornerRadius={3} fill={L.shade} stroke={L.outline} strokeWidth={1.5} />,
      gaugePipe: detailed && <Line points={[w * 0.62, topY, w * 0.62, h * 0.05]} stroke={L.pipe} strokeWidth={2} />,
      gauge: detailed && <Circle x={w * 0.62} y={h * 0.05} radius={h * 0.045} fill={L.empty} stroke={L.outline} strokeWidth={1.5} />,
      needle: detailed && <Line points={[w * 0.62, h * 0.05, w * 0.62 + h * 0.03, h * 0.03]} stroke={L.outline} strokeWidth={1} />,
    }));
    // A pump's body and lamp in each of its two colours, made once too.
    const body = (i: number, on: boolean) =>
      drawnOnce(c, on ? `body-on${i}` : `body-off${i}`, facts, () => {
        const cx = left + slot * (i + 0.5);
        return <Rect key={`body${i}`} name={`pump-${i + 1} state-${on ? 'running' : 'stopped'}`} x={cx - pw / 2} y={h * 0.5} width={pw} height={h * 0.3} cornerRadius={3} fill={on ? runColour : RUN_COLOURS.stopped} stroke={L.outline} strokeWidth={1.5} />;
      });
    const lamp = (i: number, on: boolean) =>
      drawnOnce(c, on ? `lamp-on${i}` : `lamp-off${i}`, facts, () => (
        <Circle key={i} x={w * 0.095} y={h * (0.33 + i * 0.17)} radius={Math.min(w * 0.03, h * 0.05)} fill={on ? runColour : RUN_COLOURS.stopped} stroke={L.outline} strokeWidth={1} />
      ));
    // The impellers are drawn last, as one shape: each lies on its pump's body alone, so nothing drawn after it covers it.
    const impellers: number[] = [];
    return (
      <Group {...drawn(running.map((r) => (r ? 'running' : 'stopped')).join(','))}>
        {fixed.suction}
        {fixed.discharge}
        {running.flatMap((on, i) => {
          const cx = left + slot * (i + 0.5);
          impellers.push(cx, h * 0.65, Math.min(pw * 0.35, h * 0.11), spinAngle(on, ctx));
          const p = fixed.pumps[i];
          return detailed ? [p.inlet, p.outlet, p.check, body(i, on), p.motor, p.label] : [p.inlet, p.outlet, body(i, on), p.motor, p.label];
        })}
        {fixed.riser}
        {fixed.tank}
        {fixed.panel}
        {detailed && running.map((on, i) => lamp(i, on))}
        {fixed.gaugePipe}
        {fixed.gauge}
        {fixed.needle}
        <Impellers at={impellers} fill={L.body} stroke={L.outline} />
      </Group>
    );
  };
}
