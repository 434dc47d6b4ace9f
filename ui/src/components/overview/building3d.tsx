// The isometric buildings of the central-monitoring set: a tower of one
// colour seen from a corner, its lit top, a shaded right face and window
// bands on both faces, with a roof unit on top.
import type { ReactNode } from 'react';
import { Group, Line } from 'react-konva';
import type { DescriptorInput } from '../descriptor';
import { blend } from '../looks';
import type { Drawer } from '../types';

/** The three face colours of a tower of `base` colour: top, left, right. */
export function faces(base: string, dark: boolean): { top: string; left: string; right: string; glass: string } {
  return {
    top: blend(base, '#ffffff', 0.4),
    left: base,
    right: blend(base, '#000000', 0.35),
    glass: dark ? blend(base, '#ffffff', 0.75) : blend(base, '#0f172a', 0.55),
  };
}

/** A parallelogram on a face: from (x, y) across (dx, dy) and down d. */
const quad = (x: number, y: number, dx: number, dy: number, d: number) => [x, y, x + dx, y + dy, x + dx, y + dy + d, x, y + d];

export function building3dDrawing(base: string): Drawer {
  return (_c, w, h, ctx) => {
    const f = faces(base, ctx.dark);
    const outline = ctx.look.outline;
    // Corner at the bottom middle; the two faces rise from it at 30°.
    const half = w / 2;
    const rise = half * 0.5;
    const bodyTop = h * 0.14 + rise;
    const bottom = h - rise - 1;
    const body = bottom - bodyTop;
    const rows = Math.max(3, Math.round(body / 14));
    const band = body / rows;
    const win: ReactNode[] = [];
    for (let r = 0; r < rows; r++) {
      const y = bodyTop + r * band + band * 0.3;
      for (let c = 0; c < 3; c++) {
        const t0 = 0.1 + c * 0.3;
        // Left face: from the left edge (0, y - rise) down to the corner (half, y).
        win.push(<Line key={`l${r}_${c}`} points={quad(half * t0, y - rise + rise * t0, half * 0.22, rise * 0.22, band * 0.45)} closed fill={f.glass} />);
        win.push(<Line key={`r${r}_${c}`} points={quad(half + half * t0, y - rise * t0, half * 0.22, -rise * 0.22, band * 0.45)} closed fill={f.glass} />);
      }
    }
    const unit = h * 0.06;
    return (
      <Group>
        <Line name="face-left" points={[0, bodyTop - rise, half, bodyTop, half, bottom + rise, 0, bottom]} closed fill={f.left} stroke={outline} strokeWidth={1} />
        <Line name="face-right" points={[half, bodyTop, w, bodyTop - rise, w, bottom, half, bottom + rise]} closed fill={f.right} stroke={outline} strokeWidth={1} />
        <Line name="face-top" points={[0, bodyTop - rise, half, bodyTop - 2 * rise, w, bodyTop - rise, half, bodyTop]} closed fill={f.top} stroke={outline} strokeWidth={1} />
        {win}
        {/* A roof unit: a small box on the top face. */}
        <Line points={[half * 0.6, bodyTop - rise, half, bodyTop - rise * 1.4, half, bodyTop - rise * 1.4 - unit, half * 0.6, bodyTop - rise - unit]} closed fill={f.left} stroke={outline} strokeWidth={0.75} />
        <Line points={[half, bodyTop - rise * 1.4, half * 1.4, bodyTop - rise, half * 1.4, bodyTop - rise - unit, half, bodyTop - rise * 1.4 - unit]} closed fill={f.right} stroke={outline} strokeWidth={0.75} />
        <Line points={[half * 0.6, bodyTop - rise - unit, half, bodyTop - rise * 1.4 - unit, half * 1.4, bodyTop - rise - unit, half, bodyTop - rise * 0.6 - unit]} closed fill={f.top} stroke={outline} strokeWidth={0.75} />
      </Group>
    );
  };
}

export function building3dFacts(base: string): Partial<DescriptorInput> {
  return { size: [90, 140], roles: [], looks: { light: { outline: '#1e293b' }, dark: { outline: '#0f172a' } }, draw: building3dDrawing(base) };
}
