// Dial gauges: a 270° scale from `style.min` to `style.max` (0-100 unless
// set), a value arc and a needle at the reading, and the reading in figures.
import { Arc, Circle, Group, Line, Rect, Text } from 'react-konva';
import { num, styleOf, type PageComponent } from '../../pages/model';
import { colourOf, numberOf, type DrawContext, type Drawer, type Look } from '../types';

export const GAUGE_LOOKS: { light: Look; dark: Look } = {
  light: { face: '#f8fafc', rim: '#475569', track: '#e2e8f0', arc: '#0ea5e9', needle: '#dc2626', text: '#0f172a', card: '#ffffff', cardLine: '#cbd5e1', title: '#334155' },
  dark: { face: '#0f172a', rim: '#94a3b8', track: '#334155', arc: '#38bdf8', needle: '#f87171', text: '#f8fafc', card: '#1e293b', cardLine: '#475569', title: '#e2e8f0' },
};

/** The gauge's reading: the first role with a numeric value, or null. */
export function gaugeReading(ctx: Pick<DrawContext, 'monitoring' | 'read'>, c: PageComponent, roles: readonly string[]): number | null {
  if (!ctx.monitoring) return num(c.val);
  for (const r of roles) {
    const n = num(ctx.read(r));
    if (n !== null) return n;
  }
  return null;
}

/** Share of the scale a reading fills, 0-1, clamped. */
export function gaugeShare(value: number | null, min: number, max: number): number {
  if (value === null || !(max > min)) return 0;
  return Math.max(0, Math.min(1, (value - min) / (max - min)));
}

export function gaugeText(c: PageComponent, value: number | null): string {
  if (value === null) return '---';
  const s = styleOf(c);
  const d = s.decimals === undefined || s.decimals === '' ? 1 : Math.max(0, Math.min(3, numberOf(s.decimals, 1)));
  const unit = typeof s.unit === 'string' && s.unit ? ` ${s.unit}` : '';
  return value.toFixed(d) + unit;
}

/** A dial of radius r centred at (x, y). */
export function dial(c: PageComponent, x: number, y: number, r: number, value: number | null, ctx: DrawContext) {
  const s = styleOf(c);
  const L = ctx.look;
  const share = gaugeShare(value, numberOf(s.min, 0), numberOf(s.max, 100));
  const ticks: number[] = [];
  for (let i = 0; i <= 10; i++) {
    const a = ((135 + 27 * i) * Math.PI) / 180;
    const r0 = r * (i % 5 === 0 ? 0.62 : 0.68);
    ticks.push(x + Math.cos(a) * r0, y + Math.sin(a) * r0, x + Math.cos(a) * r * 0.74, y + Math.sin(a) * r * 0.74);
  }
  return (
    <Group>
      <Circle x={x} y={y} radius={r} fill={L.face} stroke={L.rim} strokeWidth={Math.max(1.5, r * 0.05)} />
      <Arc x={x} y={y} innerRadius={r * 0.78} outerRadius={r * 0.92} angle={270} rotation={135} fill={L.track} />
      {share > 0 && <Arc name="gauge-arc" x={x} y={y} innerRadius={r * 0.78} outerRadius={r * 0.92} angle={270 * share} rotation={135} fill={colourOf(s.activeColor, L.arc)} />}
      {Array.from({ length: 11 }, (_, i) => (
        <Line key={i} points={ticks.slice(i * 4, i * 4 + 4)} stroke={L.rim} strokeWidth={i % 5 === 0 ? 1.5 : 1} />
      ))}
      <Group name="needle" x={x} y={y} rotation={135 + 270 * share} share={share}>
        <Line points={[-r * 0.12, 0, r * 0.7, 0]} stroke={L.needle} strokeWidth={Math.max(1.5, r * 0.06)} lineCap="round" />
      </Group>
      <Circle x={x} y={y} radius={Math.max(2, r * 0.08)} fill={L.rim} />
      <Text name="value-text" x={x - r} y={y + r * 0.3} width={r * 2} height={r * 0.4} text={gaugeText(c, value)} align="center" verticalAlign="middle" fontFamily="monospace" fontStyle="bold" fontSize={Math.max(9, r * 0.26)} fill={colourOf(s.textColor, L.text)} wrap="none" />
    </Group>
  );
}

/** A round gauge filling its box, reading `val` (else `sts`). */
export const nativeGauge: Drawer = (c, w, h, ctx) => {
  const r = Math.min(w, h) / 2 - 1;
  return dial(c, w / 2, h / 2, r, gaugeReading(ctx, c, ['val', 'sts']), ctx);
};

/** A card titled with its label holding a gauge that reads `sts`. */
export const gaugeCard: Drawer = (c, w, h, ctx) => {
  const L = ctx.look;
  const head = Math.min(28, h * 0.2);
  const r = Math.max(8, Math.min(w * 0.4, (h - head) * 0.44));
  return (
    <Group>
      <Rect width={w} height={h} cornerRadius={8} fill={L.card} stroke={L.cardLine} strokeWidth={1} />
      <Text x={8} y={0} width={w - 16} height={head} text={String(c.label ?? '')} verticalAlign="middle" fontSize={Math.max(10, head * 0.5)} fontStyle="bold" fill={L.title} wrap="none" ellipsis />
      <Line points={[6, head, w - 6, head]} stroke={L.cardLine} strokeWidth={1} />
      {dial(c, w / 2, head + (h - head) / 2 + r * 0.06, r, gaugeReading(ctx, c, ['sts']), ctx)}
    </Group>
  );
};
