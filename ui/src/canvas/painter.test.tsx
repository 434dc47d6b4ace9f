import { useState, type ReactNode } from 'react';
import Konva from 'konva';
import { SceneCanvas } from 'konva/lib/Canvas';
import { beforeAll, describe, expect, it } from 'vitest';
import { Circle, Group, Line, Rect, Text } from 'react-konva';
import { DESCRIPTORS } from '../components/registry';
import { drawType, STATE_RUN } from '../components/fans/testing/probe';
import { Painter } from './painter';
import { newStillParts, withStillParts } from './stillParts';

// Konva measures texts and makes bitmaps on canvases, which Node lacks: a
// canvas that draws nothing and measures every letter 6 wide stands in.
beforeAll(() => {
  const context: Record<string | symbol, unknown> = { getTransform: () => ({ a: 1, b: 0, c: 0, d: 1, e: 0, f: 0 }) };
  const ctx = new Proxy(context, {
    get: (t, k) => (k === 'measureText' ? (s: string) => ({ width: String(s).length * 6, actualBoundingBoxAscent: 8, actualBoundingBoxDescent: 2 }) : k in t ? t[k] : () => undefined),
    set: (t, k, v) => ((t[k] = v), true),
  });
  Konva.Util.createCanvasElement = () => ({ style: {}, width: 0, height: 0, getContext: () => ctx }) as unknown as HTMLCanvasElement;
});

/** A Konva tree as it draws: each node's class and the attributes it has set, and its children. */
function tree(n: Konva.Node): unknown {
  const attrs = Object.fromEntries(Object.entries(n.attrs).filter(([, v]) => v !== undefined));
  return n instanceof Konva.Container ? [n.getClassName(), attrs, n.getChildren().map(tree)] : [n.getClassName(), attrs];
}

function paintedAfresh(drawing: ReactNode, ratio: number): unknown {
  const g = new Konva.Group();
  expect(new Painter(g).paint(drawing, ratio)).toBe(true);
  return tree(g);
}

describe('Painter', () => {
  // What the drawings are made for: the same facts throughout, so that the learning goes on.
  const facts = [{ id: 'c' }, false, 'ko'];
  const draw = (on: boolean, value: number) => (
    <Group {...(on ? { x: 2 } : {})}>
      <Rect name="base" width={10} height={10} />
      {on && <Line name="stream" points={[0, 0, 9, 0]} />}
      {[...Array(on ? 3 : 2).keys()].map((i) => (
        <Circle key={i} name={`dot${i}`} radius={i + 1} />
      ))}
      <Text name="value" text={String(value)} fill={on ? '#0f0' : '#888'} y={on ? 4 : 0} />
    </Group>
  );

  it('brings the nodes to each new drawing, keeping the nodes of the parts that stay', () => {
    const holder = new Konva.Group();
    const p = new Painter(holder);
    p.paint(draw(false, 1), 1);
    const text = holder.findOne('.value');
    const base = holder.findOne('.base');
    const placed = () => [base!.getAbsoluteTransform().getMatrix()[4], text!.getAbsoluteTransform().getMatrix()[5]];
    expect(placed()).toEqual([0, 0]);
    p.paint(draw(true, 2), 1);
    expect(tree(holder)).toEqual(paintedAfresh(draw(true, 2), 1));
    // Moved by one attribute (the holder) and by several at once (the text): no transform of before stays.
    expect(placed()).toEqual([2, 4]);
    // A part that is gone again takes its node with it; an attribute no longer given is unset.
    p.paint(draw(false, 3), 1);
    expect(tree(holder)).toEqual(paintedAfresh(draw(false, 3), 1));
    expect(placed()).toEqual([0, 0]);
    expect(holder.find('.stream')).toHaveLength(0);
    expect(holder.findOne('.dot2')).toBeUndefined();
    // The drawing's own group is the holder.
    expect(holder.x()).toBe(0);
    expect(holder.findOne('.value')).toBe(text);
    expect(holder.findOne('.base')).toBe(base);
    expect((text as Konva.Text).text()).toBe('3');
  });

  it('keeps the parts of a group without lists by their places when a part between them comes and goes', () => {
    const flat = (on: boolean, value: number) => (
      <Group>
        <Rect name="base" width={10} height={10} />
        {on && <Line name="stream" points={[0, 0, 9, 0]} />}
        <Text name="value" text={String(value)} />
        {on ? <Circle key="lamp" name="lamp" radius={2} /> : <Rect key="lamp" name="lamp" width={2} />}
      </Group>
    );
    const holder = new Konva.Group();
    const p = new Painter(holder);
    p.paint(flat(false, 1), 1);
    const text = holder.findOne('.value');
    for (const [on, value] of [[true, 2], [false, 3], [true, 4]] as const) {
      p.paint(flat(on, value), 1);
      expect(tree(holder)).toEqual(paintedAfresh(flat(on, value), 1));
      expect(holder.findOne('.value')).toBe(text);
    }
  });

  it('shows a kept run in a look of before with its bitmap of before', () => {
    const parts = newStillParts();
    const holder = new Konva.Group();
    const p = new Painter(holder);
    const lamp = (on: boolean) => (
      <Group>
        <Rect width={10} height={10} />
        {on && <Line points={[0, 0, 9, 0]} />}
        <Circle radius={3} fill={on ? '#0f0' : '#888'} />
      </Group>
    );
    // The run's group stays; the look it shows is its bitmap and its shapes.
    const run = () => holder.getChildren()[0] as Konva.Group;
    const paint = (on: boolean) => {
      p.paint(withStillParts(lamp(on), parts, facts, 1), 1);
      const cache = (run() as unknown as { _canvasCache: { scene: unknown } | null })._canvasCache;
      return { bitmap: cache?.scene, shapes: run().getChildren().length };
    };
    const off = paint(false);
    const group = run();
    const on = paint(true);
    expect(on.bitmap).toBeDefined();
    expect(on.bitmap).not.toBe(off.bitmap);
    expect([off.shapes, on.shapes]).toEqual([2, 3]);
    expect(paint(false)).toEqual(off);
    expect(paint(false).bitmap).toBe(off.bitmap);
    expect(paint(true).bitmap).toBe(on.bitmap);
    expect(run()).toBe(group);
    expect(holder.getChildren()).toHaveLength(1);
  });

  it('declines a drawing that holds a component with hooks, drawing nothing', () => {
    function Counter() {
      const [n] = useState(0);
      return <Text text={String(n)} />;
    }
    const holder = new Konva.Group();
    const p = new Painter(holder);
    p.paint(draw(false, 1), 1);
    expect(
      p.paint(
        <Group>
          <Counter />
        </Group>,
        1,
      ),
    ).toBe(false);
    expect(holder.getChildren()).toHaveLength(0);
  });

  // A context that keeps its transform and opacity as a canvas does and notes every bitmap and fill with them.
  function recording() {
    let m = [1, 0, 0, 1, 0, 0];
    const stack: number[][] = [];
    const log: unknown[] = [];
    const by = (x: number[]) => {
      const [a0, a1, a2, a3, a4, a5] = m;
      const [b0, b1, b2, b3, b4, b5] = x;
      m = [a0 * b0 + a2 * b1, a1 * b0 + a3 * b1, a0 * b2 + a2 * b3, a1 * b2 + a3 * b3, a0 * b4 + a2 * b5 + a4, a1 * b4 + a3 * b5 + a5];
    };
    const state = () => [...m.map((v) => Math.round(v * 1e6) / 1e6), ctx.globalAlpha];
    const ctx: Record<string | symbol, unknown> = {
      globalAlpha: 1,
      getTransform: () => ({ a: m[0], b: m[1], c: m[2], d: m[3], e: m[4], f: m[5] }),
      setTransform: (...x: Array<number | { a: number; b: number; c: number; d: number; e: number; f: number }>) => {
        const [t] = x;
        m = typeof t === 'object' ? [t.a, t.b, t.c, t.d, t.e, t.f] : (x as number[]);
      },
      transform: (...x: number[]) => by(x),
      translate: (x: number, y: number) => by([1, 0, 0, 1, x, y]),
      scale: (x: number, y: number) => by([x, 0, 0, y, 0, 0]),
      save: () => stack.push([...m, ctx.globalAlpha as number]),
      restore: () => {
        const s = stack.pop()!;
        m = s.slice(0, 6);
        ctx.globalAlpha = s[6];
      },
      drawImage: (...args: unknown[]) => log.push(['bitmap', ...args, ...state()]),
      fill: () => log.push(['fill', ...state()]),
      stroke: () => log.push(['stroke', ...state()]),
    };
    const proxy = new Proxy(ctx, { get: (t, k) => (k in t ? t[k] : () => undefined), set: (t, k, v) => ((t[k] = v), true) });
    return { ctx: proxy as unknown as CanvasRenderingContext2D, log, state };
  }

  const PLACES: Array<[string, Konva.GroupConfig]> = [
    ['at a position between pixels', { x: 10.3, y: 4.7, opacity: 0.5 }],
    ['turned', { x: 10, y: 4, rotation: 30 }],
    ['flipped', { x: 30, y: 4, scaleX: -1 }],
  ];

  /**
   * A painted drawing placed by `placed` whose learning has made two runs
   * around a part that moves on every update; with `inner`, those three are
   * a group of the drawing so placed, after a part of its own.
   */
  function learnt(placed: Konva.GroupConfig, inner?: Konva.GroupConfig): Konva.Group {
    const parts = newStillParts();
    const parent = new Konva.Group(placed);
    const holder = new Konva.Group();
    parent.add(holder);
    const p = new Painter(holder);
    const three = (x: number) => [<Rect key="a" width={10} height={8} fill="#111" />, <Rect key="b" x={x} width={2} height={2} fill="#222" />, <Circle key="c" x={5} y={5} radius={3} fill="#333" stroke="#444" />];
    const unit = (x: number) =>
      inner ? (
        <Group>
          <Rect width={4} height={4} fill="#555" />
          <Group {...inner}>{three(x)}</Group>
        </Group>
      ) : (
        <Group>{three(x)}</Group>
      );
    // The group draws live from its fifth look on, its moving part from the fifth after.
    for (let x = 0; x < (inner ? 12 : 7); x++) p.paint(withStillParts(unit(x), parts, facts, 2), 2);
    const group = inner ? (holder.getChildren()[1] as Konva.Group) : holder;
    expect(group.getChildren().filter((k) => k.isCached())).toHaveLength(2);
    return holder;
  }

  /** What `draw` draws into a canvas of pixel ratio 2, and the context's transform and opacity after. */
  function drawn(draw: (c: SceneCanvas) => void) {
    const canvas = new SceneCanvas({ width: 40, height: 40, pixelRatio: 2 });
    const r = recording();
    (canvas.getContext() as unknown as { _context: unknown })._context = r.ctx;
    r.ctx.setTransform(2, 0, 0, 2, 0, 0);
    draw(canvas);
    return { log: r.log, after: r.state() };
  }

  it.each(PLACES)('draws the bitmaps of the runs in a drawing %s as each run alone draws its own', (_, placed) => {
    const holder = learnt(placed);
    const inline = drawn((c) => holder.drawScene(c));
    expect(inline).toEqual(drawn((c) => Konva.Group.prototype.drawScene.call(holder, c)));
    expect(inline.log.map((x) => (x as unknown[])[0])).toEqual(['bitmap', 'fill', 'bitmap']);
    expect(inline.after).toEqual([2, 0, 0, 2, 0, 0, 1]);
  });

  it.each([
    ['a group that carries nothing of its own', {}],
    ['a group placed and faded', { x: 3, y: 1, opacity: 0.5 }],
    ['a group turned', { rotation: 45 }],
  ])('draws the runs in %s within a drawing as Konva draws them', (_, inner) => {
    for (const [, placed] of PLACES) {
      const holder = learnt(placed, inner);
      const inline = drawn((c) => holder.drawScene(c));
      expect(inline).toEqual(drawn((c) => Konva.Group.prototype.drawScene.call(holder, c)));
      expect(inline.log.map((x) => (x as unknown[])[0])).toEqual(['bitmap', 'bitmap', 'fill', 'bitmap']);
      expect(inline.after).toEqual([2, 0, 0, 2, 0, 0, 1]);
    }
  });

  it.each(PLACES)('draws runs %s from their images where it would draw their canvases', (_, placed) => {
    // The browser's offscreen canvas, which turns a run's pixels into an image.
    class Offscreen {
      getContext = () => ({ drawImage: () => undefined });
      transferToImageBitmap = () => ({ close: () => undefined });
    }
    (globalThis as { OffscreenCanvas?: unknown }).OffscreenCanvas = Offscreen;
    try {
      const holder = learnt(placed);
      const caches = holder.getChildren().flatMap((k) => (k.isCached() ? [(k as unknown as { _canvasCache: { image: unknown; scene: { _canvas: unknown } } })._canvasCache] : []));
      expect(caches.every((c) => c.image)).toBe(true);
      // Each run's image and canvas stand for the same bitmap.
      const which = new Map<unknown, string>(caches.flatMap((c, i) => [[c.image, `run ${i}`], [c.scene._canvas, `run ${i}`]]));
      const named = (d: ReturnType<typeof drawn>) => d.log.map((x) => (x as unknown[]).map((v) => which.get(v) ?? v));
      const fromImages = drawn((c) => holder.drawScene(c));
      const sources = fromImages.log.filter((x) => (x as unknown[])[0] === 'bitmap').map((x) => (x as unknown[])[1]);
      expect(sources).toEqual(caches.map((c) => c.image));
      for (const c of caches) c.image = null;
      expect(named(fromImages)).toEqual(named(drawn((c) => holder.drawScene(c))));
    } finally {
      delete (globalThis as { OffscreenCanvas?: unknown }).OffscreenCanvas;
    }
  });

  // Every drawing, through a run of states and with its unchanging parts kept
  // as bitmaps as in monitoring, ends as the nodes the last drawing makes afresh.
  it.each([...DESCRIPTORS.keys()])('%s painted state by state is its last drawing', (type) => {
    const parts = newStillParts();
    const holder = new Konva.Group();
    const p = new Painter(holder);
    let last: ReactNode = null;
    for (const s of STATE_RUN) {
      last = withStillParts(drawType(type, s), parts, facts, 0.6);
      if (!p.paint(last, 0.6)) return; // drawn by React
    }
    expect(tree(holder)).toEqual(paintedAfresh(last, 0.6));
  });
});
