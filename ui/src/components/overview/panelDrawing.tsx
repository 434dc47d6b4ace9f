// The panels of the overview pages drawn when a page holds them (outside the
// palette): a titled card whose header lamp shows the running state, with a
// body of its own: an icon with state and value rows, a curve, a bar, a table
// of the bound values, a tank, or a grid of units.
import type { ReactNode } from 'react';
import { Circle, Group, Line, Rect, Text } from 'react-konva';
import { t, type MessageKey } from '../../messages';
import { bindings, num, type PageComponent } from '../../pages/model';
import type { DescriptorInput } from '../descriptor';
import { rotor } from '../fans/fanDrawing';
import { RUN_COLOURS, rotorAngle, runState, type RunState } from '../motors/runState';
import { drawn } from '../pumps/equipmentParts';
import { clampLevel } from '../pumps/equipmentState';
import type { DrawContext, Drawer, Look } from '../types';

export const PANEL_LOOKS: { light: Look; dark: Look } = {
  light: {
    card: '#ffffff',
    head: '#f1f5f9',
    line: '#cbd5e1',
    axis: '#475569',
    title: '#1e293b',
    text: '#0f172a',
    muted: '#64748b',
    idle: '#94a3b8',
    icon: '#475569',
    face: '#e2e8f0',
    water: '#3b82f6',
    empty: '#f8fafc',
    hot: '#ef4444',
    cold: '#3b82f6',
  },
  dark: {
    card: '#1e293b',
    head: '#0f172a',
    line: '#475569',
    axis: '#cbd5e1',
    title: '#f1f5f9',
    text: '#f8fafc',
    muted: '#94a3b8',
    idle: '#64748b',
    icon: '#cbd5e1',
    face: '#334155',
    water: '#2563eb',
    empty: '#0f172a',
    hot: '#f87171',
    cold: '#60a5fa',
  },
};

const STATE_TEXT: Record<RunState, MessageKey> = { running: 'components.panel.running', stopped: 'components.panel.stopped', fault: 'components.panel.fault' };

/** The colour a panel draws its live parts in: the state's, but a quiet grey while stopped. */
export function liveColour(state: RunState, look: Look): string {
  return state === 'stopped' ? look.idle : RUN_COLOURS[state];
}

/** A read value as text with one decimal (and unit), "---" without one; the editor shows "---". */
export function shownValue(ctx: DrawContext, role: string, unit = ''): string {
  const v = ctx.monitoring ? ctx.read(role) : undefined;
  if (v === undefined || v === null || v === '') return '---';
  const n = num(v);
  return n === null ? String(v) : `${n.toFixed(1)}${unit}`;
}

/** A level per cent from `val` in monitoring (0-100), else the stored `val`. */
export function panelLevel(c: PageComponent, ctx: DrawContext): number {
  return clampLevel((ctx.monitoring ? num(ctx.read('val')) : num(c.val)) ?? 0);
}

type Body = (x: number, y: number, w: number, h: number, state: RunState) => ReactNode;

/**
 * The card: header band with the title and the state lamp, the body below.
 * The root names the state it shows (and the level where there is one).
 */
export function panel(ctx: DrawContext, w: number, h: number, title: string, body: Body, levels?: readonly number[]): ReactNode {
  const L = ctx.look;
  const state = runState(ctx);
  const head = Math.max(18, Math.min(30, h * 0.2));
  const fs = Math.max(10, Math.min(15, head * 0.52));
  const lamp = head * 0.24;
  return (
    <Group {...drawn(state, levels)}>
      <Rect width={w} height={h} cornerRadius={8} fill={L.card} stroke={L.line} strokeWidth={1} />
      <Rect width={w} height={head} cornerRadius={[8, 8, 0, 0]} fill={L.head} />
      <Line points={[0, head, w, head]} stroke={L.line} strokeWidth={1} />
      <Text name="panel-title" x={10} y={0} width={Math.max(10, w - 30 - lamp * 2)} height={head} text={title} verticalAlign="middle" fontSize={fs} fontStyle="bold" fill={L.title} wrap="none" ellipsis />
      <Circle name="status-lamp" x={w - 10 - lamp} y={head / 2} radius={lamp} fill={RUN_COLOURS[state]} stroke={L.line} strokeWidth={1} />
      {body(0, head, w, h - head, state)}
    </Group>
  );
}

/** Rows of caption and value text in a box, the value right-aligned. */
export function rows(x: number, y: number, w: number, h: number, items: ReadonlyArray<readonly [string, string, string?]>, look: Look): ReactNode {
  const rh = h / Math.max(1, items.length);
  const fs = Math.max(10, Math.min(16, rh * 0.45));
  return (
    <Group x={x} y={y}>
      {items.map(([caption, value, colour], i) => (
        <Group key={i} y={i * rh}>
          {i > 0 && <Line points={[0, 0, w, 0]} stroke={look.line} strokeWidth={0.75} />}
          <Text x={0} width={w * 0.5} height={rh} text={caption} verticalAlign="middle" fontSize={fs} fill={look.muted} wrap="none" ellipsis />
          <Text name="row-value" x={w * 0.45} width={w * 0.55} height={rh} text={value} align="right" verticalAlign="middle" fontSize={fs} fontStyle="bold" fill={colour ?? look.text} wrap="none" ellipsis />
        </Group>
      ))}
    </Group>
  );
}

/** The state row's caption and coloured word. */
export function stateRow(state: RunState): readonly [string, string, string] {
  return [t('components.panel.state'), t(STATE_TEXT[state]), RUN_COLOURS[state]];
}

// A flame's outline: x from the centre and y from the top, in fractions of the icon.
const FLAME = [0, 0.04, 0.12, 0.28, 0.3, 0.5, 0.28, 0.72, 0.15, 0.88, 0, 0.93, -0.15, 0.88, -0.28, 0.72, -0.3, 0.5, -0.2, 0.36, -0.12, 0.5, -0.06, 0.24];

export type IconKind = 'thermo' | 'flame' | 'drop' | 'fan' | 'building' | 'leaf' | 'zones' | 'loop' | 'control';

/** A small pictogram in a box of side `s`, drawn in `colour`; the fan turns while running. */
export function icon(kind: IconKind, x: number, y: number, s: number, colour: string, ctx: DrawContext, state: RunState): ReactNode {
  const L = ctx.look;
  const c = s / 2;
  const line = { stroke: colour, strokeWidth: Math.max(1.5, s * 0.05), lineCap: 'round' as const, lineJoin: 'round' as const };
  let shape: ReactNode;
  switch (kind) {
    case 'thermo':
      shape = (
        <>
          <Rect x={c - s * 0.08} y={s * 0.1} width={s * 0.16} height={s * 0.6} cornerRadius={s * 0.08} stroke={L.icon} strokeWidth={1.5} fill={L.face} />
          <Rect x={c - s * 0.035} y={s * 0.35} width={s * 0.07} height={s * 0.4} fill={colour} />
          <Circle x={c} y={s * 0.78} radius={s * 0.13} fill={colour} stroke={L.icon} strokeWidth={1.5} />
        </>
      );
      break;
    case 'flame':
      shape = (
        <>
          <Line points={FLAME.map((v, i) => (i % 2 === 0 ? c + v * s : v * s))} closed tension={0.25} fill={colour} stroke={L.icon} strokeWidth={1} />
          <Line points={FLAME.map((v, i) => (i % 2 === 0 ? c + v * s * 0.5 : s * (0.5 + v * 0.45)))} closed tension={0.25} fill={state === 'running' ? '#fde047' : L.face} />
        </>
      );
      break;
    case 'drop':
      shape = <Line points={[c, s * 0.08, c + s * 0.3, s * 0.55, c, s * 0.9, c - s * 0.3, s * 0.55]} closed tension={0.45} fill={colour} stroke={L.icon} strokeWidth={1} />;
      break;
    case 'fan':
      shape = (
        <>
          <Circle x={c} y={c} radius={s * 0.44} fill={L.face} stroke={L.icon} strokeWidth={1.5} />
          {rotor(c, c, s * 0.38, ctx.monitoring ? rotorAngle(ctx, state === 'running') : 0, 4, colour, L.icon)}
        </>
      );
      break;
    case 'building':
      shape = (
        <>
          <Rect x={s * 0.2} y={s * 0.12} width={s * 0.6} height={s * 0.78} fill={L.face} stroke={L.icon} strokeWidth={1.5} />
          {[0, 1, 2].map((r) => [0, 1].map((k) => <Rect key={`${r}${k}`} x={s * (0.3 + k * 0.24)} y={s * (0.22 + r * 0.2)} width={s * 0.14} height={s * 0.12} fill={colour} />))}
        </>
      );
      break;
    case 'leaf':
      shape = (
        <>
          <Line points={[s * 0.15, s * 0.85, s * 0.2, s * 0.3, s * 0.85, s * 0.15, s * 0.75, s * 0.7]} closed tension={0.5} fill={colour} stroke={L.icon} strokeWidth={1} />
          <Line points={[s * 0.15, s * 0.88, s * 0.65, s * 0.35]} {...line} stroke={L.icon} />
        </>
      );
      break;
    case 'zones':
      shape = [0, 1, 2, 3].map((i) => <Rect key={i} x={s * (0.1 + (i % 2) * 0.42)} y={s * (0.1 + Math.floor(i / 2) * 0.42)} width={s * 0.36} height={s * 0.36} cornerRadius={2} fill={i === 0 ? colour : L.face} stroke={L.icon} strokeWidth={1.2} />);
      break;
    case 'loop':
      shape = (
        <>
          <Line points={[s * 0.1, s * 0.3, s * 0.9, s * 0.3]} {...line} stroke={L.hot} />
          <Line points={[s * 0.9, s * 0.7, s * 0.1, s * 0.7]} {...line} stroke={L.cold} />
          <Line points={[s * 0.9, s * 0.3, s * 0.9, s * 0.7]} {...line} stroke={L.icon} />
          <Circle x={s * 0.5} y={s * 0.7} radius={s * 0.12} fill={colour} stroke={L.icon} strokeWidth={1} />
        </>
      );
      break;
    case 'control':
      shape = (
        <>
          <Circle x={c} y={c} radius={s * 0.4} fill={L.face} stroke={L.icon} strokeWidth={1.5} />
          <Line points={[c, s * 0.22, c, s * 0.5]} {...line} strokeWidth={Math.max(2, s * 0.08)} />
          <Line points={[c - s * 0.2, s * 0.3, c - s * 0.26, s * 0.55, c, s * 0.74, c + s * 0.26, s * 0.55, c + s * 0.2, s * 0.3]} tension={0.5} {...line} />
        </>
      );
      break;
  }
  return (
    <Group x={x} y={y} listening={false}>
      {shape}
    </Group>
  );
}

/** A panel with an icon to the left and rows of state and values to the right. */
export function statusPanel(titleKey: MessageKey, kind: IconKind, values: (c: PageComponent, ctx: DrawContext) => ReadonlyArray<readonly [string, string, string?]>): Drawer {
  return (c, w, h, ctx) =>
    panel(ctx, w, h, t(titleKey), (x, y, bw, bh, state) => {
      const s = Math.min(bh * 0.8, bw * 0.32);
      const pad = 10;
      return (
        <>
          {icon(kind, x + pad, y + (bh - s) / 2, s, liveColour(state, ctx.look), ctx, state)}
          {rows(x + pad * 2 + s, y + bh * 0.08, bw - pad * 3 - s, bh * 0.84, [stateRow(state), ...values(c, ctx)], ctx.look)}
        </>
      );
    });
}

/** The value row of a panel that binds `val`. */
export function valueRow(ctx: DrawContext): readonly [string, string] {
  return [t('components.panel.value'), shownValue(ctx, 'val')];
}

/**
 * A plot of a straight curve from (0, `from`) to (1, `to`) in fractions of the
 * plot's height, axes captioned; the curve and its operating dot lit while running.
 */
export function curvePlot(x: number, y: number, w: number, h: number, ctx: DrawContext, state: RunState, xCaption: string, yCaption: string, from = 0.15, to = 0.8): ReactNode {
  const L = ctx.look;
  const fs = Math.max(9, Math.min(12, h * 0.1));
  const x0 = x + 8;
  const x1 = x + w - 10;
  const y0 = y + fs + 8;
  const y1 = y + h - fs * 1.8;
  const grid: ReactNode[] = [];
  for (let i = 1; i < 4; i++) {
    grid.push(<Line key={`h${i}`} points={[x0, y0 + ((y1 - y0) * i) / 4, x1, y0 + ((y1 - y0) * i) / 4]} stroke={L.line} strokeWidth={0.75} dash={[3, 3]} />);
    grid.push(<Line key={`v${i}`} points={[x0 + ((x1 - x0) * i) / 4, y0, x0 + ((x1 - x0) * i) / 4, y1]} stroke={L.line} strokeWidth={0.75} dash={[3, 3]} />);
  }
  const colour = liveColour(state, L);
  const ya = y0 + (y1 - y0) * from;
  const yb = y0 + (y1 - y0) * to;
  const pts = [x0, ya, x0 + (x1 - x0) * 0.15, ya, x0 + (x1 - x0) * 0.85, yb, x1, yb];
  return (
    <Group>
      {grid}
      <Line points={[x0, y0, x0, y1, x1, y1]} stroke={L.axis} strokeWidth={1.5} />
      <Line name="curve" points={pts} stroke={colour} strokeWidth={2.5} lineJoin="round" />
      <Circle x={(x0 + x1) / 2} y={(ya + yb) / 2} radius={Math.max(3, h * 0.035)} fill={colour} stroke={L.axis} strokeWidth={1} />
      <Text x={x0} y={y1 + 2} width={x1 - x0} text={`${xCaption} →`} align="right" fontSize={fs} fill={L.muted} wrap="none" ellipsis />
      <Text x={x0 + 4} y={y + 3} width={x1 - x0} text={`↑ ${yCaption}`} fontSize={fs} fill={L.muted} wrap="none" ellipsis />
    </Group>
  );
}

/** A vertical tank in a box, filled to `level` per cent, with the level as text beside it. */
export function tankGauge(x: number, y: number, w: number, h: number, level: number, ctx: DrawContext): ReactNode {
  const L = ctx.look;
  const tw = Math.min(w * 0.38, h * 0.8);
  const fill = (h - 4) * (level / 100);
  return (
    <Group x={x} y={y}>
      <Rect x={0} y={0} width={tw} height={h} cornerRadius={4} fill={L.empty} stroke={L.axis} strokeWidth={1.5} />
      <Rect name="level-fill" x={2} y={h - 2 - fill} width={tw - 4} height={fill} cornerRadius={2} fill={L.water} />
      {[0.25, 0.5, 0.75].map((f) => (
        <Line key={f} points={[tw - 6, h * f, tw, h * f]} stroke={L.axis} strokeWidth={1} />
      ))}
      <Text name="level-text" x={tw + 6} y={0} width={Math.max(10, w - tw - 6)} height={h} text={`${level.toFixed(1)}%`} verticalAlign="middle" fontSize={Math.max(10, Math.min(18, h * 0.2, (w - tw - 6) / 3.4))} fontStyle="bold" fill={L.text} wrap="none" />
    </Group>
  );
}

/** The facts the panels share: their looks, a clock only for a fan icon that may turn. */
export function panelFacts(animated = false): Partial<DescriptorInput> {
  return { looks: PANEL_LOOKS, animates: animated ? (c) => bindings(c).length > 0 : () => false };
}

/** A panel plotting the compensation curve: supply temperature falling as the outdoor temperature rises. */
export function curvePanel(titleKey: MessageKey): Drawer {
  return (_c, w, h, ctx) => panel(ctx, w, h, t(titleKey), (x, y, bw, bh, state) => curvePlot(x + 4, y + 2, bw - 8, bh - 4, ctx, state, t('components.panel.outdoorTemp'), t('components.panel.supplyTemp')));
}

/** A panel of two columns, item and current value: the state and the value. */
export function tablePanel(titleKey: MessageKey): Drawer {
  return (_c, w, h, ctx) =>
    panel(ctx, w, h, t(titleKey), (x, y, bw, bh, state) => {
      const L = ctx.look;
      const rh = bh / 3;
      const fs = Math.max(10, Math.min(14, rh * 0.45));
      return (
        <Group x={x + 8} y={y}>
          <Text x={0} width={(bw - 16) * 0.5} height={rh} text={t('components.panel.item')} verticalAlign="middle" fontSize={fs} fontStyle="bold" fill={L.muted} />
          <Text x={(bw - 16) * 0.5} width={(bw - 16) * 0.5} height={rh} text={t('components.panel.current')} align="right" verticalAlign="middle" fontSize={fs} fontStyle="bold" fill={L.muted} />
          <Line points={[0, rh, bw - 16, rh]} stroke={L.axis} strokeWidth={1} />
          {rows(0, rh, bw - 16, bh - rh, [stateRow(state), valueRow(ctx)], L)}
        </Group>
      );
    });
}

/** A panel with a tank filled to the level `val` and the state. */
export function tankPanel(titleKey: MessageKey): Drawer {
  return (c, w, h, ctx) => {
    const level = panelLevel(c, ctx);
    return panel(
      ctx,
      w,
      h,
      t(titleKey),
      (x, y, bw, bh, state) => (
        <>
          {tankGauge(x + 10, y + 8, bw * 0.55, bh - 16, level, ctx)}
          {rows(x + bw * 0.62, y + bh * 0.2, bw * 0.38 - 10, bh * 0.6, [stateRow(state)], ctx.look)}
        </>
      ),
      [level],
    );
  };
}

/** A panel with a bar of `val` on a 0-100 scale beside the state and the value. */
export function barPanel(titleKey: MessageKey): Drawer {
  return (c, w, h, ctx) => {
    const level = panelLevel(c, ctx);
    return panel(
      ctx,
      w,
      h,
      t(titleKey),
      (x, y, bw, bh, state) => {
        const L = ctx.look;
        const fs = Math.max(9, Math.min(11, bh * 0.09));
        const bx = x + fs * 2.4;
        const by = y + 10;
        const bhh = bh - 20;
        const bw2 = Math.max(14, bw * 0.18);
        const fill = bhh * (level / 100);
        return (
          <>
            {[0, 50, 100].map((v) => (
              <Group key={v}>
                <Line points={[bx - 4, by + bhh * (1 - v / 100), bx + bw2 * 3, by + bhh * (1 - v / 100)]} stroke={L.line} strokeWidth={0.75} dash={[3, 3]} />
                <Text x={x + 2} y={by + bhh * (1 - v / 100) - fs / 2} width={fs * 2} text={String(v)} align="right" fontSize={fs} fill={L.muted} />
              </Group>
            ))}
            <Rect x={bx} y={by} width={bw2} height={bhh} fill={L.empty} stroke={L.axis} strokeWidth={1} />
            <Rect name="bar-fill" x={bx} y={by + bhh - fill} width={bw2} height={fill} fill={liveColour(state, L)} />
            <Line points={[bx - 4, by + bhh, bx + bw2 * 3, by + bhh]} stroke={L.axis} strokeWidth={1.5} />
            {rows(bx + bw2 * 3 + 8, y + bh * 0.15, x + bw - (bx + bw2 * 3 + 8) - 10, bh * 0.7, [stateRow(state), valueRow(ctx)], L)}
          </>
        );
      },
      [level],
    );
  };
}

/** A panel with a grid of units, all lit while the group runs. */
export function unitGridPanel(titleKey: MessageKey, cols: number, rowCount: number): Drawer {
  return (_c, w, h, ctx) =>
    panel(ctx, w, h, t(titleKey), (x, y, bw, bh, state) => {
      const L = ctx.look;
      const gap = 6;
      const cw = (bw - 16 - gap * (cols - 1)) / cols;
      const ch = (bh - 16 - gap * (rowCount - 1)) / rowCount;
      const colour = liveColour(state, L);
      const cells: ReactNode[] = [];
      for (let i = 0; i < cols * rowCount; i++) {
        const cx = x + 8 + (i % cols) * (cw + gap);
        const cy = y + 8 + Math.floor(i / cols) * (ch + gap);
        cells.push(
          <Group key={i} x={cx} y={cy}>
            <Rect name="unit-cell" width={cw} height={ch} cornerRadius={4} fill={L.face} stroke={colour} strokeWidth={2} />
            <Circle x={cw - 8} y={8} radius={4} fill={colour} />
            <Text width={cw} height={ch} text={t('components.panel.unit', i + 1)} align="center" verticalAlign="middle" fontSize={Math.max(9, Math.min(13, ch * 0.35))} fill={L.text} wrap="none" />
          </Group>,
        );
      }
      return cells;
    });
}
