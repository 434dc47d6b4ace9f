import { isValidElement, type ReactElement, type ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { Circle, Group, Image, Line, Rect, Text } from 'react-konva';
import { DESCRIPTORS } from '../components/registry';
import { drawingParts, isDrawingPart } from '../components/types';
import { drawType, STATE_RUN } from '../components/fans/testing/probe';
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

  const runsOf = (n: ReactNode) => (propsOf(n).children as ReactElement[]).filter(isRun).map((e) => [propsOf(e).members, propsOf(e).look]);

  it('keeps the parts of a few looks in runs, a run per look, and draws live the parts of more', () => {
    const parts = newStillParts();
    // A picture is never kept: it may arrive after the run is made.
    const first = withStillParts(draw(false, 1), parts, frame, 1);
    expect(layout(first)).toEqual(['run(base frame lamp value)', 'picture', 'run(cover)']);
    // The stream comes, the lamp lights, the value moves: the same run in another look.
    const lit = withStillParts(draw(true, 2), parts, frame, 1);
    expect(layout(lit)).toEqual(['run(base stream frame lamp value)', 'picture', 'run(cover)']);
    expect(runsOf(lit)[0][0]).toBe(runsOf(first)[0][0]);
    expect(runsOf(lit)[0][1]).not.toBe(runsOf(first)[0][1]);
    withStillParts(draw(true, 3), parts, frame, 1);
    withStillParts(draw(true, 4), parts, frame, 1);
    // A fifth value is one look too many: the value draws live from then on, the stream and lamp stay kept.
    expect(layout(withStillParts(draw(true, 5), parts, frame, 1))).toEqual(['run(base stream frame lamp)', 'value', 'picture', 'run(cover)']);
    const dark = withStillParts(draw(false, 6), parts, frame, 1);
    expect(layout(dark)).toEqual(['run(base frame lamp)', 'value', 'picture', 'run(cover)']);
    // Back in a look of before, the run is the run of before.
    const again = withStillParts(draw(true, 7), parts, frame, 1);
    expect(runsOf(again)).not.toEqual(runsOf(dark));
    expect(runsOf(withStillParts(draw(false, 8), parts, frame, 1))).toEqual(runsOf(dark));
  });

  it('draws live the parts of a run that together show more looks than a run keeps', () => {
    const parts = newStillParts();
    // Three lamps of two looks each, lit apart from each other: eight looks of one run.
    const lamps = (bits: number) => (
      <Group>
        <Rect name="base" />
        {[0, 1, 2].map((i) => (
          <Circle key={i} name={`lamp${i}`} fill={bits & (1 << i) ? '#0f0' : '#888'} />
        ))}
        <Rect name="cover" />
      </Group>
    );
    const looks = new Set<string>();
    for (let step = 0; step < 16; step++) {
      const out = withStillParts(lamps(step % 8), parts, frame, 1);
      if (step >= 8) for (const [members, look] of runsOf(out)) looks.add(`${String(members)}|${String(look)}`);
    }
    expect(layout(withStillParts(lamps(5), parts, frame, 1))).toEqual(['run(base)', 'lamp0', 'lamp1', 'lamp2', 'run(cover)']);
    // Once learnt, no run shows a new look: no bitmap is made on an update.
    expect(looks.size).toBe(2);
  });

  it('gives the same elements again where the drawing draws the same, so React passes them by', () => {
    const parts = newStillParts();
    const kids = (n: ReactNode) => propsOf(n).children as ReactElement[];
    for (let v = 1; v <= 5; v++) withStillParts(draw(true, v), parts, frame, 1);
    const a = withStillParts(draw(true, 6), parts, frame, 1);
    expect(withStillParts(draw(true, 6), parts, frame, 1)).toBe(a);
    // Made of other values it is compared part by part: the runs and the live parts are the elements of before.
    const again = withStillParts(draw(true, 6), parts, frame, 1, 'other values');
    expect(again).not.toBe(a);
    expect(kids(again).map((e, i) => e === kids(a)[i])).toEqual(kids(a).map(() => true));
    // Only the value moves: the runs and the live picture are the elements of before.
    const b = withStillParts(draw(true, 7), parts, frame, 1);
    expect(layout(b)).toEqual(layout(a));
    expect(kids(b).map((e, i) => e === kids(a)[i])).toEqual([true, false, true, true]);
    // A run in another look is made anew.
    expect(kids(withStillParts(draw(false, 7), parts, frame, 1))[0]).not.toBe(kids(b)[0]);
    // Another resolution makes its bitmaps afresh.
    expect(withStillParts(draw(true, 7), parts, frame, 2)).not.toBe(b);
  });

  it('learns again for another component, theme or language', () => {
    const parts = newStillParts();
    withStillParts(draw(false, 1), parts, frame, 1);
    withStillParts(draw(true, 2), parts, frame, 1);
    const generation = parts.generation;
    expect(layout(withStillParts(draw(true, 2), parts, [frame[0], false, 'ko'], 1))).toEqual(['run(base stream frame lamp value)', 'picture', 'run(cover)']);
    expect(parts.generation).toBe(generation + 1);
  });

  // A wheel of still blades that turns as a whole, drawn by a drawing part, on a still base.
  function Wheel({ angle }: { angle: number }) {
    return (
      <Group name="wheel" rotation={angle}>
        {[0, 1, 2].map((i) => (
          <Line key={i} name={`blade${i}`} points={[0, 0, 10, i]} stroke="#333" />
        ))}
      </Group>
    );
  }
  drawingParts(Wheel);

  it('splits a changing group and a drawing part down to the shapes that change', () => {
    const parts = newStillParts();
    const turning = (angle: number) => (
      <Group>
        <Rect name="base" />
        <Wheel angle={angle} />
        <Rect name="cover" />
      </Group>
    );
    let out: ReactNode = null;
    for (const angle of [0, 30, 60, 90, 120, 150]) out = withStillParts(turning(angle), parts, frame, 1);
    // The wheel turns as a group: its blades stay a kept run inside it.
    const live = (propsOf(out).children as ReactElement[]).filter((e) => !isRun(e));
    expect(live).toHaveLength(1);
    expect(propsOf(live[0]).rotation).toBe(150);
    expect((propsOf(live[0]).children as ReactElement[]).every(isRun)).toBe(true);
    expect(layout(out)[0]).toBe('run(base)');
  });

  it('keeps the unchanged drawing parts of a group that starts changing', () => {
    const parts = newStillParts();
    // A unit's group is renamed and recoloured with its state and turns its wheel; its body, label and the wheel's blades stay.
    const unit = (on: boolean, angle: number) => (
      <Group>
        <Group name={`unit ${on ? 'running' : 'stopped'}`} opacity={on ? 1 : 0.8}>
          <Rect name="body" />
          <Wheel angle={angle} />
          <Text name="label" text="P-1" />
        </Group>
      </Group>
    );
    let out: ReactNode = null;
    for (const [on, angle] of [[false, 0], [true, 30], [true, 60], [false, 90], [true, 120], [true, 150]] as const) out = withStillParts(unit(on, angle), parts, frame, 1);
    const live = (n: ReactNode): string[] => {
      if (Array.isArray(n)) return n.flatMap(live);
      if (!isValidElement(n)) return [];
      const e = n as ReactElement<Props>;
      if (isRun(e)) return [];
      return e.type === 'Group' ? [`group ${String(e.props.name ?? '')}`, ...live(e.props.children as ReactNode)] : [String(e.type)];
    };
    // The unit's group draws live, every shape in it kept: its parts learn afresh from the update it started changing.
    expect(live(out)).toEqual(['group ', 'group unit running']);
  });

  // Every drawing, through a run of states, is drawn with the same shapes in the same order as drawn whole.
  it.each([...DESCRIPTORS.keys()])('%s draws what its drawing says', (type) => {
    const parts: StillParts = newStillParts();
    for (const s of STATE_RUN) {
      const whole = drawType(type, s);
      expect(drawnShapes(withStillParts(whole, parts, frame, 0.6))).toEqual(drawnShapes(whole));
    }
  });
});
