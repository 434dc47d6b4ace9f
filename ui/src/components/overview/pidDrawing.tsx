// The full plant diagrams (P&ID views) and the site map drawn when a page
// holds them: a titled sheet on which the equipment drawings of the other
// groups stand at their places, joined by pipes or ducts whose flow moves
// while the plant runs (`sts`), with readouts of the value (`val`).
import type { ReactNode } from 'react';
import { Arrow, Circle, Group, Line, Rect, Text } from 'react-konva';
import { t, type MessageKey } from '../../messages';
import type { PageComponent } from '../../pages/model';
import type { ComponentDescriptor, DescriptorInput } from '../descriptor';
import { RUN_COLOURS, runState, type RunState } from '../motors/runState';
import { drawn, equipmentFacts } from '../pumps/equipmentParts';
import type { DrawContext, Drawer, Look } from '../types';

export const PID_LOOKS: { light: Look; dark: Look } = {
  light: { sheet: '#f8fafc', grid: '#e2e8f0', frame: '#94a3b8', title: '#0f172a', text: '#1e293b', muted: '#64748b', box: '#ffffff', pipe: '#64748b', hot: '#dc2626', cold: '#2563eb', water: '#0284c7', air: '#0d9488', exhaust: '#a16207', ground: '#d6d3d1', road: '#cbd5e1', lawn: '#bbf7d0' },
  dark: { sheet: '#0b1220', grid: '#1e293b', frame: '#475569', title: '#f1f5f9', text: '#e2e8f0', muted: '#94a3b8', box: '#1e293b', pipe: '#94a3b8', hot: '#f87171', cold: '#60a5fa', water: '#38bdf8', air: '#2dd4bf', exhaust: '#fbbf24', ground: '#44403c', road: '#334155', lawn: '#14532d' },
};

/** What a child's role reads: the sheet's running state (1 or 0), its fault (1 or 0), or its value `val`. */
export type Feed = 'run' | 'fault' | 'val';

/**
 * The reader of a child drawing: its roles fed from the sheet's state and
 * value as `feeds` says; any other role reads nothing.
 */
export function fed(ctx: DrawContext, state: RunState, feeds: Readonly<Record<string, Feed>>): (role: string) => unknown {
  return (role) => {
    const f = feeds[role];
    if (f === 'run') return state === 'running' ? 1 : 0;
    if (f === 'fault') return state === 'fault' ? 1 : 0;
    if (f === 'val') return ctx.read('val');
    return undefined;
  };
}

/** A child record for an equipment drawing: type and the fields it draws by. */
export function child(type: string, extra: Partial<PageComponent> = {}): PageComponent {
  return { id: `pid-${type}`, type, x: 0, y: 0, ...extra };
}

/**
 * Another type's drawing at (x, y) in a w × h box, in that type's looks,
 * on with the sheet and reading its roles through `read` (see `fed`).
 */
export function equipment(key: string, d: ComponentDescriptor, c: PageComponent, x: number, y: number, w: number, h: number, ctx: DrawContext, read: (role: string) => unknown): ReactNode {
  const sub: DrawContext = { ...ctx, look: ctx.dark ? d.looks.dark : d.looks.light, read };
  return (
    <Group key={key} x={x} y={y} listening={false}>
      {d.draw(c, w, h, sub)}
    </Group>
  );
}

/** Offset of the moving dashes of a flow at `now`, 40 units a second. */
export function flowOffset(now: number): number {
  return -((now * 0.04) % 24);
}

/** A pipe or duct along `points`: its body, and moving dashes while it flows. */
export function flowLine(key: string, points: number[], colour: string, width: number, flowing: boolean, clock: { readonly now: number }): ReactNode {
  return (
    <Group key={key} listening={false}>
      <Line points={points} stroke={colour} strokeWidth={width} lineJoin="round" lineCap="round" />
      {flowing && <Line name="flow" points={points} stroke="rgba(255,255,255,0.75)" strokeWidth={Math.min(4, Math.max(1.5, width * 0.3))} dash={[12, 12]} dashOffset={flowOffset(clock.now)} lineJoin="round" />}
    </Group>
  );
}

/** An arrow head showing which way a line flows, and its caption. */
export function flowTag(key: string, x: number, y: number, dx: number, dy: number, text: string, colour: string, look: Look, align: 'left' | 'right' | 'center' = 'center'): ReactNode {
  const tw = 150;
  const tx = align === 'left' ? x + 14 : align === 'right' ? x - 14 - tw : x - tw / 2;
  // Above a level line, beside a vertical one.
  const ty = dy === 0 ? y - 32 : y - 9;
  return (
    <Group key={key} listening={false}>
      <Arrow points={[x - dx * 16, y - dy * 16, x, y]} fill={colour} stroke={colour} strokeWidth={3} pointerLength={12} pointerWidth={12} />
      <Text x={tx} y={ty} width={tw} text={text} align={align === 'left' ? 'left' : align === 'right' ? 'right' : 'center'} fontSize={15} fontStyle="bold" fill={look.text} wrap="none" />
    </Group>
  );
}

/** A caption under or over a drawing. */
export function caption(key: string, x: number, y: number, w: number, text: string, look: Look, size = 15): ReactNode {
  return <Text key={key} x={x} y={y} width={w} text={text} align="center" fontSize={size} fontStyle="bold" fill={look.text} wrap="none" listening={false} />;
}

/** A readout box: caption above, the value below in the state's colour. */
export function readout(key: string, x: number, y: number, w: number, title: string, value: string, colour: string, look: Look): ReactNode {
  return (
    <Group key={key} x={x} y={y} listening={false}>
      <Rect width={w} height={58} cornerRadius={6} fill={look.box} stroke={look.frame} strokeWidth={1} />
      <Text x={10} y={6} width={w - 20} text={title} fontSize={13} fill={look.muted} wrap="none" ellipsis />
      <Text name="readout-value" x={10} y={24} width={w - 20} text={value} fontSize={24} fontStyle="bold" fill={colour} wrap="none" />
    </Group>
  );
}

const STATE_TEXT: Record<RunState, MessageKey> = { running: 'components.panel.running', stopped: 'components.panel.stopped', fault: 'components.panel.fault' };

/**
 * The sheet: background with a faint grid, the title band with the state
 * lamp and word; `body` draws the plant. The root names the state it shows.
 */
export function sheet(ctx: DrawContext, w: number, h: number, titleKey: MessageKey, body: (state: RunState) => ReactNode, levels?: readonly number[]): ReactNode {
  const L = ctx.look;
  const state = runState(ctx);
  const grid: number[] = [];
  for (let x = 40; x < w; x += 40) grid.push(x, 50, x, h, x, 50);
  const rowsY: number[] = [];
  for (let y = 90; y < h; y += 40) rowsY.push(0, y, w, y, 0, y);
  return (
    <Group {...drawn(state, levels)}>
      <Rect width={w} height={h} fill={L.sheet} stroke={L.frame} strokeWidth={2} cornerRadius={6} />
      <Line points={grid} stroke={L.grid} strokeWidth={1} listening={false} />
      <Line points={rowsY} stroke={L.grid} strokeWidth={1} listening={false} />
      <Rect width={w} height={50} cornerRadius={[6, 6, 0, 0]} fill={L.box} stroke={L.frame} strokeWidth={1} />
      <Text name="sheet-title" x={20} y={0} height={50} width={w - 260} text={t(titleKey)} verticalAlign="middle" fontSize={24} fontStyle="bold" fill={L.title} wrap="none" ellipsis />
      <Circle name="status-lamp" x={w - 150} y={25} radius={10} fill={RUN_COLOURS[state]} stroke={L.frame} strokeWidth={1} />
      <Text x={w - 132} y={0} height={50} width={120} text={t(STATE_TEXT[state])} verticalAlign="middle" fontSize={18} fontStyle="bold" fill={RUN_COLOURS[state]} />
      <Group listening={false}>{body(state)}</Group>
    </Group>
  );
}

/** A drawer of a sheet scaled from its design size (the default size) to the placed box. */
export function scaledSheet(design: readonly [number, number], draw: Drawer): Drawer {
  return (c, w, h, ctx) => {
    if (w === design[0] && h === design[1]) return draw(c, w, h, ctx);
    return (
      <Group scaleX={w / design[0]} scaleY={h / design[1]}>
        {draw(c, design[0], design[1], ctx)}
      </Group>
    );
  };
}

/** The facts the sheets share: their looks and size, the clock while a tag is bound or the stored `val` is on. */
export function sheetFacts(size: readonly [number, number]): Partial<DescriptorInput> {
  return { ...equipmentFacts(true), looks: PID_LOOKS, size, conditionExempt: true };
}
