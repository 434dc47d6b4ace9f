import { afterEach, describe, expect, it } from 'vitest';
import { isValidElement, type ReactElement } from 'react';
import { useLangStore } from '../messages';
import type { PageComponent } from '../pages/model';
import { drawOf, type Probe } from './pumps/drawingProbe';
import { descriptorOf, lookOf } from './registry';
import { drawnOnce } from './drawnOnce';

const lang = useLangStore.getState().lang;
afterEach(() => useLangStore.setState({ lang }));

describe('a part drawn once', () => {
  it('is made again only for another owner, name, fact or language', () => {
    const owner = {};
    let made = 0;
    const part = (o: object, name: string, facts: unknown[]) => drawnOnce(o, name, facts, () => ({ n: ++made }));
    const first = part(owner, 'body', [10, 'dark']);
    expect(part(owner, 'body', [10, 'dark'])).toBe(first);
    expect(part(owner, 'body', [NaN, 'dark'])).not.toBe(first);
    expect(part(owner, 'body', [NaN, 'dark'])).toEqual({ n: 2 });
    const other = [part({}, 'body', [NaN, 'dark']), part(owner, 'lamp', [NaN, 'dark']), part(owner, 'body', [NaN, 'dark', 1]), part(owner, 'body', [11, 'dark'])];
    expect(other.map((x) => x.n)).toEqual([3, 4, 5, 6]);
    useLangStore.setState({ lang: lang === 'en' ? 'ko' : 'en' });
    expect(part(owner, 'body', [11, 'dark']).n).toBe(7);
  });
});

const comp = (type: string, extra: Partial<PageComponent> = {}): PageComponent => ({ id: 'x', type, x: 0, y: 0, tags: { sts: 'S' }, ...extra });

// Each drawer that keeps parts, in a series of states: values, running and stopped, a fault, both themes, another language.
const STATES: Probe[] = [
  { on: true, values: { val: 40, val2: 70, lvl: 40, sts: 1, sts2: 0, sts3: 1 } },
  { on: true, now: 1234, values: { val: 55, val2: 20, lvl: 55, sts: 1, sts2: 0, sts3: 1 } },
  { on: false, values: { val: 95, val2: 0, lvl: 95, sts: 0, sts2: 1, sts3: 0 } },
  { on: true, values: { val: 12, alarm: 1, sts: 1, sts2: 1, sts3: 1 } },
  { on: true, dark: false, values: { val: 33, val2: 5, lvl: 33, sts: 1, sts2: 0, sts3: 0 } },
  { on: false, dark: false, monitoring: false, values: {} },
];

/** What a drawing draws, its shapes in order without the elements they hold. */
const shapes = (c: PageComponent, p: Probe) => drawOf(c, p).map(({ kind, props: { children: _, ...props } }) => ({ kind, props }));

describe('drawings with parts drawn once', () => {
  it.each([
    ['BoosterPump', {}],
    ['BoosterPumpDetailed', { pumpCount: 2 }],
    ['CentrifugalPump', {}],
    ['SumpTank3DStandalone', {}],
    ['Chiller', {}],
    ['AbsorptionChiller', {}],
    ['AbsorptionChiller3D', {}],
    ['WaterTank', { tankMode: 'dual' }],
    ['WaterTank3D', {}],
    ['WaterReservoirAB', { tankMode: 'dual' }],
    ...(['InductionMotor', 'ServoMotor', 'GearMotor', 'StepMotor', 'DCMotor', 'BrakeMotor', 'InverterMotor', 'Generator'] as const).map((t) => [t, {}] as const),
    ...(['Flow', 'ElectroMagFlow', 'VortexFlow', 'TurbineFlow', 'UltrasonicFlow', 'CoriolisFlow', 'PaddleFlow'] as const).map((t) => [t, {}] as const),
  ] as const)('%s draws in every state what a drawing made afresh draws', (type, extra) => {
    const c = comp(type, extra);
    for (const swap of [false, true]) {
      if (swap) useLangStore.setState({ lang: lang === 'en' ? 'ko' : 'en' });
      for (const p of STATES) expect(shapes(c, p)).toEqual(shapes({ ...c }, p));
    }
  });

  it('gives a new value the parts that do not show it as the elements of before', () => {
    const c = comp('WaterTank3D');
    const d = descriptorOf(c.type);
    const draw = (val: number) => {
      const ctx = { monitoring: true, dark: true, look: lookOf(c.type, true), on: true, read: (r: string) => (r === 'val' ? val : undefined), readTag: () => undefined, valueText: { text: '', error: false }, now: 0 };
      return (d.draw(c, 540, 365, ctx) as ReactElement<{ children: unknown[] }>).props.children.filter(isValidElement);
    };
    const [a, b] = [draw(20), draw(80)];
    // The panel front alone shows the level.
    expect(a.map((x, i) => x === b[i])).toEqual([true, true, true, true, true, true, false, true]);
  });
});
