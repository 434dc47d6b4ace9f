// Pure rules of how some components look at a moment: lamp colours by mode,
// the ON look of the status indicator, and the frame a frame image shows.
import { styleOf, type PageComponent } from '../pages/model';

const CYCLE = ['#ef4444', '#f97316', '#eab308', '#22c55e', '#3b82f6', '#06b6d4', '#8b5cf6'];
const CYCLE_OUTLINE = ['#dc2626', '#ea580c', '#ca8a04', '#16a34a', '#2563eb', '#0891b2', '#7c3aed'];

function hex(c: string): [number, number, number] | null {
  const m = /^#([0-9a-f]{6})$/i.exec(c);
  if (!m) return null;
  const n = parseInt(m[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

export function blend(a: string, b: string, t: number): string {
  const x = hex(a);
  const y = hex(b);
  if (!x || !y) return t < 0.5 ? a : b;
  const ch = (i: number) =>
    Math.round(x[i] + (y[i] - x[i]) * t)
      .toString(16)
      .padStart(2, '0');
  return `#${ch(0)}${ch(1)}${ch(2)}`;
}

export type LampShape = 'dome' | 'flat' | 'led' | 'panel';

export function lampShapeOf(c: PageComponent): LampShape {
  const s = styleOf(c).lampShape;
  if (s === 'flat' || s === 'led' || s === 'panel' || s === 'dome') return s;
  return c.type === 'LampLED' ? 'led' : c.type === 'LampFlat' ? 'flat' : c.type === 'LampPanel' ? 'panel' : 'dome';
}

/** The modes a lamp offers: an LED lamp only "default" and "blink". */
export function lampModes(c: PageComponent): string[] {
  return lampShapeOf(c) === 'led' ? ['default', 'blink'] : ['default', 'blink', 'fade', 'color'];
}

/** The lamp's fill and outline at the clock's time, by its mode (modes run only in monitoring, and read the clock only then); `typeOn` is its type's ON colour. */
export function lampColours(c: PageComponent, on: boolean, monitoring: boolean, clock: { readonly now: number }, typeOn = '#22c55e'): { fill: string; stroke: string | undefined } {
  const shape = lampShapeOf(c);
  const offFill = shape === 'led' ? '#1e293b' : '#64748b';
  const offStroke = shape === 'led' ? undefined : '#475569';
  const onColour = typeof c.color === 'string' && c.color ? c.color : typeOn;
  if (!on) return { fill: offFill, stroke: offStroke };
  let mode = String(styleOf(c).lampMode ?? 'default');
  if (!lampModes(c).includes(mode) || !monitoring) mode = 'default';
  if (mode === 'default') return { fill: onColour, stroke: offStroke };
  const now = clock.now;
  if (mode === 'blink') return { fill: now % 1000 < 500 ? onColour : offFill, stroke: offStroke };
  if (mode === 'fade') return { fill: blend(offFill, onColour, (Math.sin((now / 2000) * 2 * Math.PI) + 1) / 2), stroke: offStroke };
  if (mode === 'color') {
    const k = Math.floor(now / 500) % CYCLE.length;
    const n = (k + 1) % CYCLE.length;
    const t = (now % 500) / 500;
    return { fill: blend(CYCLE[k], CYCLE[n], t), stroke: blend(CYCLE_OUTLINE[k], CYCLE_OUTLINE[n], t) };
  }
  return { fill: onColour, stroke: offStroke };
}

/** The status indicator is ON exactly when `sts` equals 1; the editor always shows its ON look. */
export function indicatorOn(monitoring: boolean, sts: unknown): boolean {
  return !monitoring || Number(sts) === 1;
}

/** The frame a frame image shows: steps every interval in monitoring, or only while `sts` is 1 with `useStsTag` and a binding. */
export function changeImageFrame(c: PageComponent, monitoring: boolean, sts: unknown, now: number): string | null {
  const frames = Array.isArray(c.frames) ? (c.frames.filter((f) => typeof f === 'string') as string[]) : [];
  if (frames.length === 0) return null;
  if (!monitoring || frames.length === 1) return frames[0];
  const gated = c.useStsTag === true && typeof c.tags?.sts === 'string' && c.tags.sts !== '';
  if (gated && Number(sts) !== 1) return Number(sts) === 0 && typeof c.offImage === 'string' && c.offImage ? c.offImage : frames[0];
  const raw = Number(c.frameInterval);
  const interval = Math.min(5000, Math.max(50, Number.isFinite(raw) && raw > 0 ? raw : 1000));
  return frames[Math.floor(now / interval) % frames.length];
}
