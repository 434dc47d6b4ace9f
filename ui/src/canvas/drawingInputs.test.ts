import { describe, expect, it } from 'vitest';
import { DESCRIPTORS, descriptorOf, lookOf } from '../components/registry';
import { STATE_RUN, type State } from '../components/fans/testing/probe';
import type { PageComponent } from '../pages/model';
import { DrawnLately, notingContext, readsSame, type LiveInputs } from './drawingInputs';
import { isValidElement } from 'react';

/** Drawings alike: elements by type, key and props; functions made anew by the same code count as the same. */
function alike(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a === 'function' && typeof b === 'function') return String(a) === String(b);
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (isValidElement(a) || isValidElement(b)) return isValidElement(a) && isValidElement(b) && a.type === b.type && a.key === b.key && alike(a.props, b.props);
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  return ka.length === Object.keys(b).length && ka.every((k) => alike((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

type Live = LiveInputs & { readTag: (id: string) => unknown };
const live = (s: Partial<Live> = {}): Live => ({ on: false, values: {}, valueText: { text: '', error: false }, now: 0, readTag: () => undefined, ...s });

/** What a drawer reading through `read` noted, drawn at `a`, and whether `b` reads the same. */
function sameFor(read: (ctx: ReturnType<typeof notingContext>) => unknown, a: Live, b: Live): boolean {
  const reads: unknown[] = [];
  read(notingContext({ monitoring: true, dark: false, look: lookOf('Fan', false) }, a, a.readTag, reads));
  return readsSame(reads, b, b.readTag);
}

describe('drawing inputs', () => {
  const tags: Record<string, unknown> = { T1: 5 };
  it.each<[string, (ctx: ReturnType<typeof notingContext>) => unknown, Live, boolean]>([
    ['a role read, changed', (x) => x.read('sts'), live({ values: { sts: 1, val: 3 } }), false],
    ['a role not read, changed', (x) => x.read('sts'), live({ values: { sts: 0, val: 4 } }), true],
    ['the state read, changed', (x) => x.on, live({ on: true }), false],
    ['the clock not read, moved', (x) => x.on, live({ now: 500 }), true],
    ['the clock read, moved', (x) => x.now, live({ now: 500 }), false],
    ['the value text read, turned to an error', (x) => x.valueText, live({ valueText: { text: '', error: true } }), false],
    ['a tag read, changed', (x) => x.readTag('T1'), live({ readTag: (id) => (id === 'T1' ? 6 : undefined) }), false],
    ['a tag read, the same', (x) => x.readTag('T1'), live({ readTag: (id) => tags[id] }), true],
  ])('%s', (_, read, b, same) => {
    const a = live({ values: { sts: 0, val: 3 }, readTag: (id) => tags[id] });
    expect(sameFor(read, a, b)).toBe(same);
  });

  it('reads an object anew as another object', () => {
    expect(sameFor((x) => x.read('v'), live({ values: { v: [1] } }), live({ values: { v: [1] } }))).toBe(false);
  });

  // The states of a live drawing, and each with one input moved that some drawings do not show.
  const states: State[] = STATE_RUN.flatMap((s) => [s, { ...s, now: (s.now ?? 0) + 250 }, { ...s, values: { ...s.values, val: Number(s.values?.val ?? 0) + 7 } }]);

  // A drawer given again its drawing of before wherever what it read reads the same must draw nothing else there.
  it.each([...DESCRIPTORS.keys()])('%s draws the same wherever what it read reads the same', (type) => {
    const d = descriptorOf(type);
    const c: PageComponent = { id: 'c', type, x: 0, y: 0 };
    const inputs = (s: State): Live => live({ on: s.on ?? false, values: s.values ?? {}, now: s.now ?? 0 });
    const draw = (s: State, reads: unknown[]) => d.draw(c, d.size[0], d.size[1], notingContext({ monitoring: true, dark: false, look: lookOf(type, false) }, inputs(s), () => undefined, reads));
    for (const a of states) {
      const reads: unknown[] = [];
      const drawing = draw(a, reads);
      for (const b of states) if (readsSame(reads, inputs(b), () => undefined)) expect(alike(draw(b, []), drawing)).toBe(true);
    }
  });

  it('finds a stopped pump drawn before at any time of the clock and with any reading it does not show', () => {
    const d = descriptorOf('CentrifugalPump');
    const c: PageComponent = { id: 'c', type: 'CentrifugalPump', x: 0, y: 0 };
    const kept = new DrawnLately();
    const paint = (s: Live) => {
      const found = kept.find(s, s.readTag, 0);
      if (found !== undefined) return found;
      const reads: unknown[] = [];
      const drawing = d.draw(c, 90, 60, notingContext({ monitoring: true, dark: false, look: lookOf('CentrifugalPump', false) }, s, s.readTag, reads));
      kept.keep(reads, drawing, 0);
      return drawing;
    };
    const stopped = paint(live({ values: { sts: 0, val: 1 }, now: 100 }));
    // Running, the pump turns with the clock: each tick is a drawing of its own, and none of them pushes the stopped one out.
    const turning = [200, 300, 400, 500, 600].map((now) => paint(live({ on: true, values: { sts: 1, val: 2 }, now })));
    expect(new Set(turning).size).toBe(5);
    expect(paint(live({ values: { sts: 0, val: 9 }, now: 700 }))).toBe(stopped);
    // Another learning of the still parts splits drawings otherwise: the one kept is not given for it.
    expect(kept.find(live({ values: { sts: 0 } }), () => undefined, 1)).toBeUndefined();
  });
});
