import { isValidElement, type ReactElement, type ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { Circle, Group, Image, Line, Rect, Text } from 'react-konva';
import { DESCRIPTORS } from '../components/registry';
import { isDrawingPart } from '../components/types';
import { drawType, type State } from '../components/fans/testing/probe';
import { newStillParts, sameDrawing, withStillParts, type StillParts } from './stillParts';

type Props = Record<string, unknown>;
const propsOf = (e: unknown) => (e as ReactElement<Props>).props;
const isRun = (e: ReactElement) => 'members' in propsOf(e);

/**
 * A drawing as what Konva is given to draw: each shape with the props of the
 * groups it stands in (groups without props of their own, such as runs, left
 * out), drawing parts called, in drawing order.
 */
function drawnShapes(n: ReactNode, groups: Props[] = []): unknown[] {
  if (Array.isArray(n)) return n.flatMap((x) => drawnShapes(x, groups));
  if (!isValidElement(n)) return [];
  const e = n as ReactElement<Props>;
  if (isRun(e)) return (e.props.parts as Array<[ReactElement, string]>).flatMap(([x]) => drawnShapes(x, groups));
  if (isDrawingPart(e.type)) return drawnShapes((e.type as (p: Props) => ReactNode)(e.props), groups);
  const { children, ...own } = e.props;
  if (e.type === 'Group' || typeof e.type === 'symbol') return drawnShapes(children as ReactNode, Object.keys(own).length ? [...groups, own] : groups);
  return [[...groups, own, String(e.type)]];
}

/** The split drawing's top level: runs by their parts' names, live parts by name. */
function layout(n: ReactNode): string[] {
  const root = propsOf(n).children as ReactNode[];
  return root.map((e) => (isRun(e as ReactElement) ? `run(${(propsOf(e).parts as Array<[ReactElement]>).map(([x]) => propsOf(x).name).join(' ')})` : String(propsOf(e).name)));
}

describe('sameDrawing', () => {
  const f = () => 0;
  it.each([
    ['equal shapes', <Rect x={1} points={[1, 2]} fill="#fff" />, <Rect x={1} points={[1, 2]} fill="#fff" />, true],
    ['a prop differs', <Rect x={1} />, <Rect x={2} />, false],
    ['an array item differs', <Line points={[1, 2]} />, <Line points={[1, 3]} />, false],
    ['a prop more', <Rect x={1} />, <Rect x={1} y={0} />, false],
    ['another type', <Rect x={1} />, <Circle x={1} />, false],
    ['nested children equal', <Group x={1}><Rect y={2} />{[<Text key="a" text="t" />]}</Group>, <Group x={1}><Rect y={2} />{[<Text key="a" text="t" />]}</Group>, true],
    ['nested child differs', <Group><Rect y={2} /></Group>, <Group><Rect y={3} /></Group>, false],
    ['keys differ', <Rect key="a" />, <Rect key="b" />, false],
    ['the same function', <Rect sceneFunc={f} />, <Rect sceneFunc={f} />, true],
    ['another function', <Rect sceneFunc={() => 0} />, <Rect sceneFunc={() => 0} />, false],
    ['NaN', <Rect x={NaN} />, <Rect x={NaN} />, true],
  ])('%s', (_, a, b, same) => expect(sameDrawing(a, b)).toBe(same));
});

describe('withStillParts', () => {
  const draw = (on: boolean, value: number) => (
    <Group>
      <Rect name="base" />
      {on && <Line name="stream" points={[0, 0, 9, 0]} />}
      <Rect name="frame" />
      <Circle name="lamp" fill={on ? '#0f0' : '#888'} />
      <Text name="value" text={String(value)} />
      <Image name="picture" image={undefined} />
      <Rect name="cover" />
    </Group>
  );
  const frame = [{ id: 'c' }, true, 'ko'];

  it('keeps the parts that never changed in runs that stay the same while parts come and go', () => {
    const parts = newStillParts();
    // A picture is never kept: it may arrive after the run is made.
    expect(layout(withStillParts(draw(false, 1), parts, frame, 1))).toEqual(['run(base frame lamp value)', 'picture', 'run(cover)']);
    expect(layout(withStillParts(draw(true, 2), parts, frame, 1))).toEqual(['run(base)', 'stream', 'run(frame)', 'lamp', 'value', 'picture', 'run(cover)']);
    // The stream gone again leaves the runs as they were, so none draws again.
    expect(layout(withStillParts(draw(false, 2), parts, frame, 1))).toEqual(['run(base)', 'run(frame)', 'lamp', 'value', 'picture', 'run(cover)']);
    expect(layout(withStillParts(draw(true, 3), parts, frame, 1))).toEqual(['run(base)', 'stream', 'run(frame)', 'lamp', 'value', 'picture', 'run(cover)']);
  });

  it('gives the same elements again where the drawing draws the same, so React passes them by', () => {
    const parts = newStillParts();
    const kids = (n: ReactNode) => propsOf(n).children as ReactElement[];
    withStillParts(draw(false, 1), parts, frame, 1);
    const a = withStillParts(draw(true, 2), parts, frame, 1);
    expect(withStillParts(draw(true, 2), parts, frame, 1)).toBe(a);
    // Only the value moves: the live stream, lamp and picture are the elements of before.
    const b = withStillParts(draw(true, 3), parts, frame, 1);
    expect(layout(b)).toEqual(layout(a));
    expect([1, 3, 4, 5].map((i) => kids(b)[i] === kids(a)[i])).toEqual([true, true, false, true]);
    // Another resolution makes its bitmaps afresh.
    expect(withStillParts(draw(true, 3), parts, frame, 2)).not.toBe(b);
  });

  it('learns again for another component, theme or language', () => {
    const parts = newStillParts();
    withStillParts(draw(false, 1), parts, frame, 1);
    withStillParts(draw(true, 2), parts, frame, 1);
    const generation = parts.generation;
    expect(layout(withStillParts(draw(true, 2), parts, [frame[0], false, 'ko'], 1))).toEqual(['run(base stream frame lamp value)', 'picture', 'run(cover)']);
    expect(parts.generation).toBe(generation + 1);
  });

  it('splits a changing group and a drawing part down to the shapes that change', () => {
    const parts = newStillParts();
    const rotor = (angle: number) => drawType('CentrifugalPump', { on: true, now: angle });
    withStillParts(rotor(0), parts, frame, 1);
    const out = withStillParts(rotor(250), parts, frame, 1);
    // The impeller turns as a group: its blades stay a kept run inside it.
    const live = (propsOf(out).children as ReactElement[]).filter((e) => !isRun(e));
    expect(live).toHaveLength(1);
    expect(propsOf(live[0]).rotation).toBe(90);
    expect((propsOf(live[0]).children as ReactElement[]).every(isRun)).toBe(true);
  });

  it('keeps the unchanged drawing parts of a group that starts changing', () => {
    const parts = newStillParts();
    // A booster pump's group is renamed and recoloured with its state; its motor, label and the impeller's blades stay.
    const booster = (on: boolean) => drawType('BoosterPump', { on, now: 250, values: { sts: on ? 1 : 0 } });
    withStillParts(booster(false), parts, frame, 1);
    const out = withStillParts(booster(true), parts, frame, 1);
    const liveShapes = (n: ReactNode): string[] => {
      if (Array.isArray(n)) return n.flatMap(liveShapes);
      if (!isValidElement(n)) return [];
      const e = n as ReactElement<Props>;
      if (isRun(e)) return [];
      return e.type === 'Group' ? liveShapes(e.props.children as ReactNode) : [String(e.type)];
    };
    // Per pump its body colour alone; the impeller turns as a group of kept blades.
    expect(liveShapes(out).every((t) => t === 'Rect')).toBe(true);
  });

  // Every drawing, through a run of states, is drawn with the same shapes in the same order as drawn whole.
  const states: State[] = [
    { on: false, values: { val: 10, sts: 0, lvl: 20 } },
    { on: true, values: { val: 55, sts: 1, lvl: 80, alarm: 0 } },
    { on: true, now: 430, values: { val: 55, sts: 1, lvl: 80, alarm: 0 } },
    { on: true, now: 610, values: { val: 73.5, sts: 1, lvl: 35, alarm: 1, val2: 3 } },
    { on: false, now: 900, values: { val: 0, sts: 0, lvl: 0 } },
    { on: true, now: 1300, values: { val: 12, sts: 1, lvl: 60 } },
  ];
  it.each([...DESCRIPTORS.keys()])('%s draws what its drawing says', (type) => {
    const parts: StillParts = newStillParts();
    for (const s of states) {
      const whole = drawType(type, s);
      expect(drawnShapes(withStillParts(whole, parts, frame, 0.6))).toEqual(drawnShapes(whole));
    }
  });
});
