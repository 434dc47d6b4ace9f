// One component on the canvas: its drawing placed, rotated and flipped, its
// caption, the stale badge and the dimmed look of a disabled component. It
// redraws only when what it shows changes, and in monitoring only in the
// parts that change.
import { memo, useLayoutEffect, useMemo, useReducer, useRef } from 'react';
import { Circle, Group, Rect, Shape, Text } from 'react-konva';
import type Konva from 'konva';
import { descriptorOf } from '../components/registry';
import type { DrawContext } from '../components/types';
import { useLangStore, useT } from '../messages';
import { styleOf, type PageComponent } from '../pages/model';
import type { ValueText } from '../pages/values';
import { newStillParts, withStillParts, type StillParts } from './stillParts';
import { Painter } from './painter';
import { DrawnLately, notingContext } from './drawingInputs';

export interface NodeData {
  on: boolean;
  valueText: ValueText;
  stale: boolean;
  disabled: boolean;
  /** Role values for drawings that read them, and their text for the redraw test. */
  values: Record<string, unknown>;
  sig: string;
  now: number;
}

/**
 * Where the canvas hands each component its new values without rendering it
 * again: a component drawn by its painter (monitoring) puts itself in by id.
 */
export type LivePaint = Map<string, (data: NodeData, readTag: (id: string) => unknown) => void>;

/** Types whose drawings hold a component the painter cannot make: React draws those. */
const reactDrawn = new Set<string>();

interface Props {
  c: PageComponent;
  data: NodeData;
  monitoring: boolean;
  dark: boolean;
  selected: boolean;
  draggable: boolean;
  clickable: boolean;
  /** Pixels per logical unit of the bitmaps the drawing's unchanging parts are kept in; 0: drawn whole every time. */
  stillRatio: number;
  readTag: (id: string) => unknown;
  /** Where the component takes its live values from when a painter draws it. */
  live?: LivePaint;
  onClick?: (c: PageComponent, e: Konva.KonvaEventObject<MouseEvent | TouchEvent>) => void;
  onDragStart?: (c: PageComponent, e: Konva.KonvaEventObject<DragEvent>) => void;
  onDragMove?: (c: PageComponent, e: Konva.KonvaEventObject<DragEvent>) => void;
  onDragEnd?: (c: PageComponent, e: Konva.KonvaEventObject<DragEvent>) => void;
}

type PointerEvent = Konva.KonvaEventObject<MouseEvent>;
/** The hit box is drawn on the hit canvas alone: a shape without a scene function draws nothing on the page. */
const hitBox = (ctx: Konva.Context, shape: Konva.Shape) => {
  ctx.beginPath();
  ctx.rect(0, 0, shape.width(), shape.height());
  ctx.closePath();
  ctx.fillStrokeShape(shape);
};
/**
 * The hit box draws nothing on the page, yet a shape visited by the layer's
 * scene draw costs its checks all the same, hundreds of them a frame on a
 * live page: the scene draw passes it by.
 */
function noScene(this: Konva.Shape): Konva.Shape {
  return this;
}
const sceneless = (box: Konva.Shape | null) => {
  if (box) box.drawScene = noScene;
};
const pointerCursor = (e: PointerEvent) => (e.target.getStage()!.container().style.cursor = 'pointer');
const plainCursor = (e: PointerEvent) => (e.target.getStage()!.container().style.cursor = '');

/** Whether the painter draws this component's drawing, so that new values reach it without React. */
const painted = (p: Props) => p.stillRatio > 0 && p.live !== undefined && !reactDrawn.has(p.c.type);

function Node(p: Props) {
  // Drawings hold texts of the current language.
  useT();
  const lang = useLangStore((s) => s.lang);
  const still = useRef<StillParts | null>(null);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const { c, data } = p;
  const d = descriptorOf(c.type);
  const w = typeof c.width === 'number' ? c.width : 100;
  const h = typeof c.height === 'number' ? c.height : 100;
  /** The drawing of `data`; with `reads`, noting there what the drawer read. */
  const drawingOf = (data: NodeData, readTag: (id: string) => unknown, reads?: unknown[]) => {
    const fixed = { monitoring: p.monitoring, dark: p.dark, look: p.dark ? d.looks.dark : d.looks.light };
    const ctx: DrawContext = reads
      ? notingContext(fixed, data, readTag, reads)
      : { ...fixed, on: data.on, read: (role) => data.values[role], readTag, valueText: data.valueText, now: data.now };
    const whole = d.draw(c, w, h, ctx);
    return p.stillRatio > 0 ? withStillParts(whole, (still.current ??= newStillParts()), [c, p.dark, lang], p.stillRatio, data.sig) : whole;
  };
  const s = styleOf(c);
  const byPainter = painted(p);
  const holder = useRef<Konva.Group>(null);
  const painter = useRef<{ painter: Painter; holder: Konva.Group; sig: string; now: number; facts: readonly unknown[]; drawn: DrawnLately } | null>(null);
  const paint = (data: NodeData, readTag: (id: string) => unknown) => {
    const g = holder.current;
    if (!g) return;
    const last = painter.current?.holder === g ? painter.current : null;
    // Compared on every update of every component: no list made for it.
    const f = last?.facts;
    const sameFacts = last !== null && f![0] === c && f![1] === p.dark && f![2] === lang && f![3] === p.stillRatio && f![4] === p.monitoring;
    if (sameFacts && last.sig === data.sig && last.now === data.now) return;
    const pt = last?.painter ?? new Painter(g);
    // A drawing made lately of the same read inputs, split as it would be now, is given again as it was.
    const drawn = sameFacts ? last.drawn : new DrawnLately();
    const parts = (still.current ??= newStillParts());
    let drawing = drawn.find(data, readTag, parts.version);
    if (drawing === undefined) {
      const reads: unknown[] = [];
      drawing = drawingOf(data, readTag, reads);
      drawn.keep(reads, drawing, parts.version);
    }
    if (!pt.paint(drawing, p.stillRatio)) {
      reactDrawn.add(c.type);
      painter.current = null;
      redraw();
      return;
    }
    if (sameFacts) ((last.sig = data.sig), (last.now = data.now));
    else painter.current = { painter: pt, holder: g, sig: data.sig, now: data.now, facts: [c, p.dark, lang, p.stillRatio, p.monitoring], drawn };
  };
  const paintRef = useRef(paint);
  paintRef.current = paint;
  useLayoutEffect(() => {
    if (!byPainter) return;
    paint(data, p.readTag);
  });
  const { live } = p;
  const id = c.id;
  useLayoutEffect(() => {
    if (!byPainter || !live) return;
    const f = (data: NodeData, readTag: (id: string) => unknown) => paintRef.current(data, readTag);
    live.set(id, f);
    return () => {
      if (live.get(id) === f) live.delete(id);
    };
  }, [byPainter, live, id]);
  // A painted drawing's holder does not listen itself: one group less to draw through.
  const drawing = byPainter ? <Group ref={holder} listening={false} /> : drawingOf(data, p.readTag);
  const flip = c.flipX === true || c.flipY === true;
  const extra = { compType: c.type, compLabel: c.label ?? '' } as Record<string, unknown>;
  // The same handlers from render to render: a new one makes Konva unbind and rebind it.
  const { onClick, onDragStart, onDragMove, onDragEnd } = p;
  const handlers = useMemo(
    () => ({
      click: onClick ? (e: Konva.KonvaEventObject<MouseEvent | TouchEvent>) => onClick(c, e) : undefined,
      dragStart: onDragStart ? (e: Konva.KonvaEventObject<DragEvent>) => onDragStart(c, e) : undefined,
      dragMove: onDragMove ? (e: Konva.KonvaEventObject<DragEvent>) => onDragMove(c, e) : undefined,
      dragEnd: onDragEnd ? (e: Konva.KonvaEventObject<DragEvent>) => onDragEnd(c, e) : undefined,
    }),
    [c, onClick, onDragStart, onDragMove, onDragEnd],
  );
  const placed = flip ? (
    <Group x={c.flipX ? w : 0} y={c.flipY ? h : 0} scaleX={c.flipX ? -1 : 1} scaleY={c.flipY ? -1 : 1}>
      {drawing}
    </Group>
  ) : (
    drawing
  );
  return (
    <Group
      id={c.id}
      name="component"
      x={c.x}
      y={c.y}
      rotation={typeof c.rotation === 'number' ? c.rotation : 0}
      opacity={(data.disabled ? 0.5 : 1) * (c.type.startsWith('Shape') || c.type === 'RoundRect' ? 1 : typeof s.opacity === 'number' ? s.opacity : 1)}
      draggable={p.draggable}
      onClick={handlers.click}
      onTap={handlers.click}
      onDragStart={handlers.dragStart}
      onDragMove={handlers.dragMove}
      onDragEnd={handlers.dragEnd}
      onMouseEnter={p.clickable ? pointerCursor : undefined}
      onMouseLeave={p.clickable ? plainCursor : undefined}
      {...extra}
    >
      {/* In monitoring the pointer wants the component, not its parts: one box
          answers for it, and the hit canvas holds a rectangle per component
          instead of every shape of every drawing. The box stays when control
          is withdrawn, so the component looks the same either way. In the
          editor a box under the drawing keeps drawings made of non-listening
          shapes selectable, while a line's own stroke is still what a click
          on it meets first. */}
      {!p.monitoring && <Rect width={w} height={h} fill="transparent" />}
      {p.monitoring && !byPainter ? <Group listening={false}>{placed}</Group> : placed}
      {p.monitoring && <Shape ref={sceneless} name="hit-box" width={w} height={h} fill="transparent" hitFunc={hitBox} />}
      {c.showLabel === true && c.label && (
        <Text
          y={h + 2}
          width={Math.max(w, 80)}
          x={Math.min(0, (w - Math.max(w, 80)) / 2)}
          text={c.label}
          align="center"
          fontSize={typeof s.labelFontSize === 'number' ? s.labelFontSize : 12}
          fontStyle={s.labelFontWeight === 'bold' || Number(s.labelFontWeight) >= 600 ? 'bold' : 'normal'}
          fill={typeof s.labelColor === 'string' ? s.labelColor : p.dark ? '#cbd5e1' : '#334155'}
          listening={false}
        />
      )}
      {p.monitoring && data.stale && (
        <Group x={w} y={0} listening={false} name="stale-badge">
          <Circle radius={8} fill="#ef4444" />
          <Text x={-8} y={-7} width={16} text="!" align="center" fill="#ffffff" fontStyle="bold" fontSize={13} />
        </Group>
      )}
    </Group>
  );
}

export const ComponentNode = memo(
  Node,
  (a, b) =>
    a.c === b.c &&
    // A painted drawing takes its values through `live`; the badge and dimming stay React's.
    (painted(b) ? a.data.stale === b.data.stale && a.data.disabled === b.data.disabled : a.data.sig === b.data.sig && a.data.now === b.data.now) &&
    a.selected === b.selected &&
    a.monitoring === b.monitoring &&
    a.dark === b.dark &&
    a.stillRatio === b.stillRatio &&
    a.live === b.live &&
    a.draggable === b.draggable &&
    a.onClick === b.onClick &&
    a.onDragMove === b.onDragMove,
);
