// The single-line symbols of a switchboard: breakers as boxes on a vertical
// line (drawn-out chevrons for the withdrawable ones, a CT on the feeders),
// the load break switch's blade, the D-Y transformer's two windings and the
// busbar. Lines are red while energised and dashed while nothing is known.
import type { ReactNode } from 'react';
import { Circle, Group, Line, Rect, Text } from 'react-konva';
import type { PageComponent } from '../../pages/model';
import type { DescriptorInput } from '../descriptor';
import type { DrawContext, Drawer, Look } from '../types';
import { BREAKER_LOOK, UNKNOWN_DASH, breakerState, lineColour, powerCaption, powerState, windingTemp } from './powerState';

export const POWER_LOOKS: { light: Look; dark: Look } = {
  light: { ink: '#1e293b', sub: '#475569', face: '#ffffff', panel: '#ffffff', grid: '#cbd5e1', head: '#e2e8f0', accent: '#0f766e' },
  dark: { ink: '#f1f5f9', sub: '#94a3b8', face: '#0f172a', panel: '#0f172a', grid: '#334155', head: '#1e293b', accent: '#5eead4' },
};

/** The symbol's line: near the left edge, leaving the caption room on the right. */
const column = (w: number) => Math.round(Math.min(w * 0.3, 44));

function stubs(cx: number, y0: number, y1: number, h: number, stroke: string, dash: number[] | undefined): ReactNode {
  const sw = 2.5;
  return [
    <Line key="in" name="power-line" points={[cx, 0, cx, y0]} stroke={stroke} strokeWidth={sw} dash={dash} />,
    <Line key="out" name="power-line" points={[cx, y1, cx, h]} stroke={stroke} strokeWidth={sw} dash={dash} />,
  ];
}

/** A drawn-out contact: a chevron pointing along the line. */
function chevron(cx: number, y: number, s: number, up: boolean, stroke: string, key: string): ReactNode {
  const d = up ? -s * 0.5 : s * 0.5;
  return <Line key={key} points={[cx - s, y - d, cx, y + d, cx + s, y - d]} stroke={stroke} strokeWidth={1.8} lineCap="round" lineJoin="round" />;
}

function caption(c: PageComponent, x: number, y: number, width: number, ctx: DrawContext, size: number): ReactNode {
  // A caption may run a little past a narrow symbol rather than be cut short.
  return <Text key="caption" name="power-caption" x={x} y={y} width={Math.max(width, 100)} text={powerCaption(c)} fontSize={size} fontStyle="bold" fill={ctx.look.ink} wrap="none" ellipsis />;
}

export type BreakerKind = 'vcb' | 'acb' | 'feeder';

/** A breaker: the box shows the state colour, its contact closed across the box or swung open. */
export function breakerDrawing(kind: BreakerKind): Drawer {
  return (c, w, h, ctx) => {
    const state = breakerState(powerState(c, ctx));
    const look = BREAKER_LOOK[state];
    const cx = column(w);
    const s = Math.min(w * (kind === 'feeder' ? 0.3 : 0.36), h * (kind === 'acb' ? 0.34 : 0.3));
    const bw = kind === 'acb' ? s * 1.2 : s;
    const top = h * 0.4 - s / 2;
    const bottom = top + s;
    const stroke = lineColour(state === 'close', ctx.dark);
    const dash = state === 'unknown' ? UNKNOWN_DASH : undefined;
    const chev = Math.max(4, s * 0.22);
    const parts: ReactNode[] = [stubs(cx, top, bottom, h, stroke, dash)];
    // Withdrawable breakers sit between drawn-out contacts; the air breaker's are doubled.
    if (kind !== 'feeder') {
      parts.push(chevron(cx, top - chev * 1.2, chev, false, ctx.look.sub, 'c1'));
      parts.push(chevron(cx, bottom + chev * 1.2, chev, true, ctx.look.sub, 'c2'));
      if (kind === 'acb') {
        parts.push(chevron(cx, top - chev * 2.1, chev, false, ctx.look.sub, 'c3'));
        parts.push(chevron(cx, bottom + chev * 2.1, chev, true, ctx.look.sub, 'c4'));
      }
    }
    parts.push(
      <Rect key="box" name="breaker-box" x={cx - bw / 2} y={top} width={bw} height={s} cornerRadius={2} fill={ctx.look.face} stroke={look.colour} strokeWidth={2.5} />,
    );
    // The moving contact: across the box when closed, swung aside otherwise.
    const closed = state === 'close';
    const pivot = bottom - s * 0.18;
    const tip = closed ? { x: cx, y: top + s * 0.18 } : { x: cx - bw * 0.3, y: top + s * 0.26 };
    parts.push(<Line key="contact" name="breaker-contact" points={[cx, pivot, tip.x, tip.y]} stroke={look.colour} strokeWidth={3} lineCap="round" />);
    parts.push(<Circle key="pivot" x={cx} y={pivot} radius={2.2} fill={look.colour} />);
    parts.push(<Circle key="fixed" x={cx} y={top + s * 0.18} radius={2.2} fill={ctx.look.sub} />);
    if (kind === 'vcb') parts.push(<Text key="v" x={cx + bw * 0.08} y={bottom - s * 0.42} text="V" fontSize={Math.max(7, s * 0.26)} fill={ctx.look.sub} fontStyle="bold" />);
    if (kind === 'feeder') {
      // The current transformer on the outgoing line, with its caption.
      const ctY = bottom + (h - bottom) * 0.45;
      const r = Math.max(4, s * 0.2);
      parts.push(<Circle key="ct1" x={cx - r * 0.55} y={ctY} radius={r} stroke={ctx.look.sub} strokeWidth={1.5} />);
      parts.push(<Circle key="ct2" x={cx + r * 0.55} y={ctY} radius={r} stroke={ctx.look.sub} strokeWidth={1.5} />);
      const ct = typeof c.ctLabel === 'string' && c.ctLabel !== '' ? c.ctLabel : 'CT';
      parts.push(<Text key="ctLabel" name="ct-label" x={cx + r * 1.8} y={ctY - 6} text={ct} fontSize={10} fill={ctx.look.sub} />);
    }
    const tx = cx + bw / 2 + 8;
    const fs = Math.max(9, Math.min(13, h * 0.1));
    parts.push(caption(c, tx, top - 2, w - tx, ctx, fs));
    parts.push(<Text key="state" name="breaker-state" x={tx} y={top + fs + 4} text={look.text} fontSize={fs} fontStyle="bold" fill={look.colour} />);
    return (
      <Group name="power-symbol" powerState={state}>
        {parts}
      </Group>
    );
  };
}

/** The load break switch: a blade hinged at the bottom contact, closed upright when on. */
export const lbsDrawing: Drawer = (c, w, h, ctx) => {
  const v = powerState(c, ctx);
  const on = v === 1;
  const look = v === null ? BREAKER_LOOK.unknown : on ? BREAKER_LOOK.close : BREAKER_LOOK.open;
  const cx = column(w);
  const top = h * 0.28;
  const bottom = h * 0.66;
  const stroke = lineColour(on, ctx.dark);
  const dash = v === null ? UNKNOWN_DASH : undefined;
  const len = bottom - top;
  const tip = on ? { x: cx, y: top } : { x: cx - len * 0.55, y: top + len * 0.18 };
  const fs = Math.max(9, Math.min(13, h * 0.1));
  const tx = cx + Math.max(14, w * 0.12);
  return (
    <Group name="power-symbol" powerState={v === null ? 'unknown' : on ? 'close' : 'open'}>
      {stubs(cx, top, bottom, h, stroke, dash)}
      {/* The fixed contact, the fuse below the hinge and the blade. */}
      <Line points={[cx - 7, top, cx + 7, top]} stroke={ctx.look.sub} strokeWidth={2.5} />
      <Rect x={cx - 4} y={bottom + (h - bottom) * 0.2} width={8} height={(h - bottom) * 0.45} stroke={ctx.look.sub} strokeWidth={1.5} fill={ctx.look.face} />
      <Line name="lbs-blade" points={[cx, bottom, tip.x, tip.y]} stroke={look.colour} strokeWidth={3} lineCap="round" />
      <Circle x={cx} y={bottom} radius={3} fill={look.colour} />
      {caption(c, tx, top - 2, w - tx, ctx, fs)}
      <Text name="breaker-state" x={tx} y={top + fs + 4} text={look.text} fontSize={fs} fontStyle="bold" fill={look.colour} />
    </Group>
  );
};

/** The D-Y transformer: two overlapping windings marked delta and star, the rating and winding temperature beside. */
export const transformerDrawing: Drawer = (c, w, h, ctx) => {
  const v = powerState(c, ctx);
  const on = v === 1;
  const cx = column(w);
  const r = Math.min(w * 0.2, h * 0.19);
  const y1 = h * 0.5 - r * 0.7;
  const y2 = h * 0.5 + r * 0.7;
  const stroke = lineColour(on, ctx.dark);
  const dash = ctx.monitoring && v === null ? UNKNOWN_DASH : undefined;
  const winding = on ? stroke : ctx.look.ink;
  const d = r * 0.42;
  const temp = windingTemp(c, ctx);
  const fs = Math.max(9, Math.min(13, h * 0.085));
  const tx = cx + r + 8;
  const rating = typeof c.rating === 'string' ? c.rating : '';
  return (
    <Group name="power-symbol" powerState={v === null ? 'unknown' : on ? 'close' : 'open'}>
      {stubs(cx, y1 - r, y2 + r, h, stroke, dash)}
      <Circle name="winding" x={cx} y={y1} radius={r} stroke={winding} strokeWidth={2.2} />
      <Circle name="winding" x={cx} y={y2} radius={r} stroke={winding} strokeWidth={2.2} />
      {/* Delta on the primary, star on the secondary. */}
      <Line points={[cx, y1 - d, cx + d * 0.95, y1 + d * 0.6, cx - d * 0.95, y1 + d * 0.6]} closed stroke={winding} strokeWidth={1.6} />
      <Line points={[cx, y2, cx, y2 - d]} stroke={winding} strokeWidth={1.6} />
      <Line points={[cx, y2, cx + d * 0.87, y2 + d * 0.5]} stroke={winding} strokeWidth={1.6} />
      <Line points={[cx, y2, cx - d * 0.87, y2 + d * 0.5]} stroke={winding} strokeWidth={1.6} />
      {temp !== null && <Text name="winding-temp" x={tx} y={y1 - fs / 2} text={temp} fontSize={fs} fontStyle="bold" fill="#059669" />}
      {caption(c, tx, y2 - fs * 0.2, w - tx, ctx, fs)}
      {rating !== '' && <Text name="rating" x={tx} y={y2 + fs * 1.1} width={w - tx} text={rating} fontSize={Math.max(8, fs - 2)} fill={ctx.look.sub} wrap="word" />}
    </Group>
  );
};

/** The busbar: a thick bar along its long side (or upright when set so). */
export const busbarDrawing: Drawer = (c, w, h, ctx) => {
  const v = powerState(c, ctx);
  const on = v === 1;
  const vertical = c.orientation === 'v' || c.vertical === true;
  const colour = lineColour(on, ctx.dark);
  const t = vertical ? Math.min(w, 10) : Math.min(h, 10);
  return (
    <Group name="power-symbol" powerState={v === null ? 'unknown' : on ? 'close' : 'open'}>
      <Rect
        name="busbar"
        x={vertical ? (w - t) / 2 : 0}
        y={vertical ? 0 : (h - t) / 2}
        width={vertical ? t : w}
        height={vertical ? h : t}
        cornerRadius={t / 2}
        fill={colour}
        dash={ctx.monitoring && v === null ? UNKNOWN_DASH : undefined}
        stroke={ctx.monitoring && v === null ? ctx.look.sub : undefined}
        strokeWidth={ctx.monitoring && v === null ? 1 : 0}
      />
    </Group>
  );
};

/** The facts the switchboard symbols share. */
export function powerFacts(draw: Drawer, size: readonly [number, number]): Partial<DescriptorInput> {
  return { draw, size, looks: POWER_LOOKS, conditionExempt: true };
}
