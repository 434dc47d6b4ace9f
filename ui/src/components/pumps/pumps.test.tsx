import { describe, expect, it } from 'vitest';
import { rolesFor } from '../catalog';
import { descriptorOf } from '../registry';
import type { PageComponent } from '../../pages/model';
import { drawOf, drawnState, fillsOf, textsOf } from './drawingProbe';
import { RUN_COLOURS } from './equipmentState';

const comp = (type: string, extra: Partial<PageComponent> = {}): PageComponent => ({ id: 'p', type, x: 0, y: 0, ...extra });

describe('the pump types', () => {
  // type, roles, size, palette rank (null: outside the palette), exempt from the disable/hide rule
  it.each([
    ['CentrifugalPump', ['sts'], [90, 60], 1, false],
    ['MultistagePump', ['sts'], [60, 110], 2, true],
    ['BoosterPump', ['sts', 'sts2', 'sts3'], [220, 130], 3, true],
    ['BoosterPumpDetailed', ['sts', 'sts2', 'sts3'], [300, 180], 4, true],
    ['DrainPump', ['sts'], [60, 90], 5, true],
    ['InlinePump2D', ['sts'], [60, 80], 6, true],
    ['DrainagePit', ['sts', 'alarm'], [160, 140], 7, true],
    ['SumpTank3DStandalone', ['val', 'sts', 'val2'], [220, 170], 8, true],
    ['Pump', ['sts', 'val', 'alarm'], [60, 60], null, true],
    ['CircPump', ['sts', 'val'], [70, 60], null, true],
    ['WellPump', ['sts'], [50, 110], null, true],
    ['SumpPump', ['sts', 'val'], [60, 90], null, true],
    ['DrainPumpAnimated', ['sts'], [60, 90], null, true],
  ] as const)('%s offers %j, is placed %j with no fields of its own, palette rank %s', (type, roles, size, rank, exempt) => {
    const d = descriptorOf(type);
    expect(rolesFor(comp(type))).toEqual(roles);
    expect(d.size).toEqual(size);
    expect(d.place(size[0], size[1])).toEqual({});
    expect(d.palette === null ? null : [d.palette.group, d.palette.rank]).toEqual(rank === null ? null : ['pumps', rank]);
    expect(d.caption).toBe(rank === null ? null : `components.type.${type}`);
    expect([d.click, d.conditionExempt, d.animates(comp(type, { tags: { sts: 'S' } })), d.lineLike]).toEqual(['status', exempt, true, false]);
  });
});

describe('the clock', () => {
  it.each([
    [{}, false],
    [{ tags: { sts: 'P1' } }, true],
    [{ tags: { sts: '' } }, false],
    [{ val: 1 }, true],
    [{ val: 0 }, false],
  ])('moves a pump %j: %s', (extra, want) => {
    expect(descriptorOf('CentrifugalPump').animates(comp('CentrifugalPump', extra))).toBe(want);
  });

  it('always moves a sump, whose first pump runs while unbound', () => {
    expect(descriptorOf('SumpTank3DStandalone').animates(comp('SumpTank3DStandalone'))).toBe(true);
  });
});

describe('a pump shows running, stopped and fault', () => {
  const SINGLE = ['CentrifugalPump', 'MultistagePump', 'DrainPump', 'InlinePump2D', 'Pump', 'CircPump', 'WellPump', 'SumpPump', 'DrainPumpAnimated'];
  it.each(SINGLE.flatMap((type) => [
    [type, false, undefined, 'stopped'],
    [type, true, undefined, 'running'],
    [type, true, 0, 'running'],
  ] as const))('%s: on %s, alarm %s → %s', (type, on, alarm, state) => {
    const shapes = drawOf(comp(type), { on, values: alarm === undefined ? {} : { alarm } });
    expect(drawnState(shapes)).toBe(state);
    expect(fillsOf(shapes)).toContain(RUN_COLOURS[state]);
  });

  it.each([
    [1, 'fault'],
    ['true', 'fault'],
    [0, 'running'],
  ] as const)('a Pump with alarm %s while running is %s', (alarm, state) => {
    expect(drawnState(drawOf(comp('Pump'), { on: true, values: { alarm } }))).toBe(state);
  });

  it('the impeller turns with the clock only while running, and the bound value shows under the pump', () => {
    const angle = (on: boolean, now: number) => drawOf(comp('CentrifugalPump'), { on, now }).find((s) => typeof s.props.rotation === 'number')?.props.rotation;
    expect([angle(true, 0), angle(true, 250), angle(true, 1250), angle(false, 250)]).toEqual([0, 90, 90, 0]);
    expect(textsOf(drawOf(comp('Pump'), { on: true, values: { val: 45 } }), 'value-text')).toEqual(['45.0']);
    expect(textsOf(drawOf(comp('Pump'), { on: true }), 'value-text')).toEqual([]);
  });
});

describe('a booster set shows one running state per pump', () => {
  const pumps = (extra: Partial<PageComponent>, values: Record<string, unknown>, monitoring = true) => drawnState(drawOf(comp('BoosterPump', extra), { values, monitoring }));
  it.each([
    [{}, { sts: 1, sts2: 0, sts3: 1 }, 'running,stopped,running'],
    [{ pumpCount: 2 }, { sts: 0, sts2: 1, sts3: 1 }, 'stopped,running'],
    [{ pumpCount: 1 }, { sts: 1 }, 'running'],
    [{ pumpCount: 5 }, { sts3: 1 }, 'stopped,stopped,running'],
    [{}, {}, 'stopped,stopped,stopped'],
  ])('%j with %j → %s', (extra, values, want) => {
    expect(pumps(extra, values)).toBe(want);
  });

  it('its running pumps take the set colour; the editor shows them idle', () => {
    const f = fillsOf(drawOf(comp('BoosterPumpDetailed', { color: '#0ea5e9', pumpCount: 2 }), { values: { sts: 1, sts2: 0 } }));
    expect(f).toContain('#0ea5e9');
    expect(f).toContain(RUN_COLOURS.stopped);
    expect(pumps({}, { sts: 1, sts2: 1, sts3: 1 }, false)).toBe('stopped,stopped,stopped');
  });
});

describe('a drainage pit', () => {
  it.each([
    [{}, { sts: 1, alarm: 0 }, 'stopped', 2],
    [{ usePumpSts: true }, { sts: 1, alarm: 0 }, 'running', 2],
    [{ usePumpSts: true }, { sts: 2, alarm: 0 }, 'stopped', 2],
    [{ usePumpSts: true, useSinglePump: true }, { sts: 1 }, 'running', 1],
    [{ usePumpSts: true }, { sts: 1, alarm: 1 }, 'alarm', 2],
    [{}, { alarm: 2 }, 'stopped', 2],
  ])('%j with %j is %s with %i pumps', (extra, values, state, count) => {
    const shapes = drawOf(comp('DrainagePit', extra), { values });
    expect(drawnState(shapes)).toBe(state);
    expect(shapes.filter((s) => String(s.props.name ?? '').startsWith('pump-')).length).toBe(count);
    expect(textsOf(shapes, 'alarm-text')).toEqual(state === 'alarm' ? ['경보'] : []);
  });
});

describe('a standalone sump', () => {
  const pumpStates = (shapes: ReturnType<typeof drawOf>) => shapes.filter((s) => String(s.props.name ?? '').startsWith('pump-')).map((s) => String(s.props.name).split(' ')[1]);
  it.each([
    [{}, 'normal 65', ['state-running', 'state-stopped']],
    [{ val: 40, sts: 0, val2: 1 }, 'normal 40', ['state-stopped', 'state-running']],
    [{ val: 89.9, sts: 1 }, 'normal 89.9', ['state-running', 'state-stopped']],
    [{ val: 90 }, 'alarm 90', ['state-running', 'state-stopped']],
  ])('values %j: %s, pumps %j', (values, state, pumps) => {
    const shapes = drawOf(comp('SumpTank3DStandalone'), { values });
    expect(drawnState(shapes)).toBe(state);
    expect(pumpStates(shapes)).toEqual(pumps);
  });

  it('fills its front to the level and shows the high-level text in alarm', () => {
    const shapes = drawOf(comp('SumpTank3DStandalone', { width: 220, height: 170 }), { values: { val: 95 } });
    const fill = shapes.find((s) => s.props.name === 'level-fill')!.props;
    const front = shapes.find((s) => s.kind === 'Rect' && s.props.fill === '#0f172a')!.props;
    expect(Number(fill.height) / Number(front.height)).toBeCloseTo(0.95, 5);
    expect(fill.fill).toBe('#ef4444');
    expect(textsOf(shapes, 'level-text')).toEqual(['95.0%']);
    expect(textsOf(shapes, 'alarm-text')).toEqual(['고수위']);
  });
});
