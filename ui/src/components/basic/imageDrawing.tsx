// The drawing of the image types: the cleaned picture with its animations
// while on (spin, blink, fill by level, colour tint), frame sequences, the
// pressure gauge's needle; and what the image offers the settings dialog.
import { Group, Line, Rect } from 'react-konva';
import { styleOf, type PageComponent } from '../../pages/model';
import type { DescriptorInput } from '../descriptor';
import { SafeImage } from '../SafeImage';
import { colourOf, numberOf, type Drawer } from '../types';

export type ImageAnimation = 'spin' | 'blink' | 'fill' | 'color';

const ANIMATIONS: ReadonlySet<string> = new Set(['spin', 'blink', 'fill', 'color']);

export function imageAnimation(c: PageComponent): ImageAnimation | null {
  const a = c.animations as { type?: unknown } | undefined;
  const type = a && typeof a === 'object' ? a.type : undefined;
  return typeof type === 'string' && ANIMATIONS.has(type) ? (type as ImageAnimation) : null;
}

export const isPressureGauge = (c: PageComponent): boolean => typeof c.src === 'string' && /pressure[-_ ]?gauge/i.test(c.src);
export const isSvgSource = (c: PageComponent): boolean =>
  typeof c.src === 'string' && (/^data:image\/svg\+xml/i.test(c.src) || /\.svg$/i.test(c.src));

const framesOf = (c: PageComponent): string[] => (Array.isArray(c.frames) ? c.frames.filter((f): f is string => typeof f === 'string' && f !== '') : []);

/** The picture shown now: a frame of a frame sequence in monitoring, else the source. */
export function imageSource(c: PageComponent, monitoring: boolean, now: number): unknown {
  const frames = framesOf(c);
  if (c.animationType !== 'frames' || frames.length === 0) return c.src;
  if (!monitoring || frames.length === 1) return frames[0];
  const step = Math.min(5000, Math.max(50, numberOf(c.frameInterval, 1000)));
  return frames[Math.floor(now / step) % frames.length];
}

/** The look of an animation at time `now` while the image is on or off. */
export function imageMotion(kind: ImageAnimation | null, on: boolean, now: number, opacity: number, level: number) {
  return {
    rotation: kind === 'spin' && on ? ((now / (1000 / 60)) * 3) % 360 : 0,
    opacity: kind === 'blink' && on && now % 1000 >= 500 ? opacity * 0.3 : kind === 'fill' ? opacity * 0.2 : opacity,
    /** Share of the height shown at full opacity from the bottom (fill only). */
    fill: kind === 'fill' ? Math.min(1, Math.max(0, level / 100)) : null,
    tint: kind === 'color' && on,
  };
}

/** The needle's angle in degrees (0 pointing up) for a pressure over the dial's 0-6 bar. */
export function gaugeAngle(bar: number): number {
  return -135 + (Math.min(6, Math.max(0, bar)) / 6) * 270;
}

export const imageDrawing: Drawer = (c, w, h, ctx) => {
  const s = styleOf(c);
  const op = Math.min(1, Math.max(0, numberOf(s.opacity, 1)));
  const kind = ctx.monitoring ? imageAnimation(c) : null;
  const level = numberOf(ctx.read('lvl'), numberOf(ctx.read('val'), 0));
  const m = imageMotion(kind, ctx.on, ctx.now, op, level);
  const src = imageSource(c, ctx.monitoring, ctx.now);
  const dropText = isSvgSource(c) && c.showLabel !== true;
  const a = c.animations as { activeColor?: unknown } | undefined;
  const tint = colourOf(a?.activeColor ?? c.activeColor, '#22c55e');
  const r = Math.min(w, h) * 0.36;
  return (
    <Group name="image" x={w / 2} y={h / 2} offsetX={w / 2} offsetY={h / 2} rotation={m.rotation}>
      <SafeImage src={src} width={w} height={h} opacity={m.opacity} dropText={dropText} />
      {m.fill !== null && (
        <Group clipX={0} clipY={h * (1 - m.fill)} clipWidth={w} clipHeight={h * m.fill}>
          <SafeImage src={src} width={w} height={h} opacity={op} dropText={dropText} />
        </Group>
      )}
      {m.tint && <Rect width={w} height={h} fill={tint} opacity={0.45} globalCompositeOperation="source-atop" listening={false} />}
      {isPressureGauge(c) && (
        <Line
          name="gauge-needle"
          x={w / 2}
          y={h / 2}
          points={[0, 0, 0, -r]}
          rotation={gaugeAngle(numberOf(ctx.read('val'), 0))}
          stroke="#dc2626"
          strokeWidth={Math.max(2, r * 0.06)}
          lineCap="round"
          listening={false}
        />
      )}
    </Group>
  );
};

/** What Image and CustomImage share. */
export const imageFacts: Partial<DescriptorInput> = {
  size: [100, 100],
  roles: (c) => (isPressureGauge(c) ? ['val'] : isSvgSource(c) ? ['sts'] : ['sts', 'val']),
  conditionExempt: true,
  animates: (c) => imageAnimation(c) !== null || (c.animationType === 'frames' && framesOf(c).length > 1) || isPressureGauge(c),
  draw: imageDrawing,
  settings: ['image', 'frames'],
};
