// The drawing shared by the pipes: each run or fitting drawn as layered
// strokes, with the flow animation while the pipe is on.
import type { ReactNode } from 'react';
import { Group, Line, Rect } from 'react-konva';
import { styleOf, type PageComponent } from '../../pages/model';
import type { DescriptorInput } from '../descriptor';
import { colourOf, dashFor, numberOf, type Drawer } from '../types';

/** Centre-line segments of a fitting in a w × h box. */
export type Segments = (w: number, h: number) => number[][];

export const horizontal: Segments = (w, h) => [[0, h / 2, w, h / 2]];

/** The pipe's width: `pipeSize`, else the stroke width, else 30 % of the side across the run. */
export function pipeThickness(c: PageComponent, across: number): number {
  const s = styleOf(c);
  const size = numberOf(s.pipeSize, NaN);
  if (Number.isFinite(size)) return size;
  const sw = numberOf(s.strokeWidth, NaN);
  if (Number.isFinite(sw)) return sw;
  return 0.3 * across;
}

function layered(points: number[], t: number, colour: string, dash: number[] | undefined, key: string) {
  const common = { points, lineCap: 'butt' as const, lineJoin: 'round' as const, dash, listening: false };
  return (
    <Group key={key}>
      <Line {...common} stroke="#0f172a" strokeWidth={t} />
      <Line {...common} stroke={colour} strokeWidth={0.85 * t} />
      <Line {...common} stroke="rgba(255,255,255,0.25)" strokeWidth={0.55 * t} />
      <Line {...common} stroke="rgba(255,255,255,0.45)" strokeWidth={0.25 * t} />
    </Group>
  );
}

/** Extra strokes a fitting draws over its segments (the reducer's taper, the bridge's hump). */
export type Extra = (w: number, h: number, t: number, colour: string) => ReactNode;

/**
 * A pipe drawing along `segments`; `across` picks the side its default width
 * is taken from (the height of a horizontal run, the width of a vertical one).
 */
export function pipeDrawing(segments: Segments, across: (w: number, h: number) => number = Math.min, extra?: Extra): Drawer {
  return (c, w, h, ctx) => {
    const s = styleOf(c);
    const t = pipeThickness(c, across(w, h));
    const colour = colourOf(s.strokeColor, '#94a3b8');
    const dash = dashFor(s.lineType, t);
    const segs = segments(w, h);
    const flow = ctx.monitoring && ctx.on && c.animations && (c.animations as Record<string, unknown>).type === 'flow';
    const reverse = flow && (c.animations as Record<string, unknown>).flowDirection === 'reverse';
    const offset = flow ? ((ctx.now / 16) * 2 * (reverse ? 1 : -1)) % (3 * t) : 0;
    return (
      <Group>
        {/* A transparent hit area so thin fittings are easy to pick. */}
        <Rect width={w} height={h} fill="rgba(0,0,0,0)" />
        {segs.map((p, i) => layered(p, t, colour, dash, `s${i}`))}
        {extra?.(w, h, t, colour)}
        {flow && segs.map((p, i) => <Line key={`f${i}`} points={p} stroke="#ffffff" strokeWidth={0.3 * t} dash={[1.5 * t, 1.5 * t]} dashOffset={offset} listening={false} />)}
      </Group>
    );
  };
}

/** The facts every pipe shares beside its drawing: the flow animation. */
export const pipeFacts: Partial<DescriptorInput> = {
  settings: ['pipeStyle'],
  animates: (c) => (c.animations as { type?: unknown } | undefined)?.type === 'flow',
};
