import { describe, expect, it } from 'vitest';
import { PALETTE } from '../catalog';
import { descriptorOf } from '../registry';
import { FAULT, fanAngle, fanMayTurn, fanRpm, fanState, RUN, STOP } from './fanDrawing';
import { drawType, inside, missingColours, named, shapes } from './testing/probe';

const S = ['sts'];
const V = ['val'];
const SVA = ['sts', 'val', 'alarm'];

describe('fans: descriptors', () => {
  it('the palette group holds its ten types in order', () => {
    expect(PALETTE.find((g) => g.id === 'fans')?.items.map((i) => [i.type, i.caption])).toEqual([
      ['Fan', '축류팬'],
      ['InductionFan', '유인송풍기'],
      ['Blower', '터보블로워'],
      ['ExhaustFan', '급배기팬'],
      ['SiroccoFan', '시로코팬'],
      ['RoofFan', '루프팬'],
      ['FireDamper', '방화댐퍼'],
      ['CircularFireDamper', '원형방화댐퍼'],
      ['VentSupplyFan', '주차장급기팬'],
      ['VentExhaustFan', '주차장배기팬'],
    ]);
  });

  // type, roles, size, turns (animates once bound)
  it.each([
    ['Fan', SVA, [80, 80], true],
    ['InductionFan', S, [110, 60], true],
    ['Blower', S, [90, 80], true],
    ['ExhaustFan', S, [80, 80], true],
    ['SiroccoFan', S, [80, 80], true],
    ['RoofFan', S, [80, 80], true],
    ['FireDamper', S, [70, 70], false],
    ['CircularFireDamper', S, [70, 70], false],
    ['VentSupplyFan', S, [100, 60], true],
    ['VentExhaustFan', S, [100, 60], true],
    ['InductionFanCard', V, [150, 70], true],
    ['HVACFanAnimated', V, [80, 80], true],
    ['VentInductionFan', S, [110, 60], true],
    ['FanCard', S, [150, 70], true],
  ] as const)('%s: roles %j, size %j, turning %s, status list on click, no placement fields', (type, roles, size, turns) => {
    const d = descriptorOf(type);
    const bound = { id: 'f', type, x: 0, y: 0, tags: { [roles[0]]: 'T1' } };
    expect(d.roles(bound)).toEqual(roles);
    expect(d.size).toEqual(size);
    expect(d.click).toBe('status');
    expect(d.place(size[0], size[1])).toEqual({});
    expect(d.animates(bound)).toBe(turns);
    // An unbound fan that is stored stopped never turns, so it needs no clock.
    expect(d.animates({ id: 'f', type, x: 0, y: 0 })).toBe(false);
  });
});

describe('fans: the clock', () => {
  it.each([
    ['a bound role', { tags: { sts: 'F1' } }, true],
    ['an empty binding', { tags: { sts: '' } }, false],
    ['only button values', { tags: { actionValue: '1', actionValueMode: 'custom' } }, false],
    ['a stored running value', { val: 1 }, true],
    ['nothing', {}, false],
  ])('a fan with %s needs the clock: %s', (_, fields, turns) => {
    expect(fanMayTurn({ id: 'f', type: 'Fan', x: 0, y: 0, ...fields })).toBe(turns);
  });
});

describe('fans: running, stopped and fault', () => {
  it.each([
    ['stopped', false, 0, false, 0],
    ['running', true, 0, false, 1800],
    ['running, val ignored where speed is fixed', true, 900, false, 1800],
    ['running at the val speed', true, 900, true, 900],
    ['val of 1 is a run flag, not a speed', true, 1, true, 1800],
    ['speeds are capped', true, 99999, true, 3600],
    ['stopped whatever the val', false, 900, true, 0],
  ])('%s', (_, on, val, fromVal, rpm) => {
    expect(fanRpm(on, val, fromVal)).toBe(rpm);
  });

  it('turns in proportion to its speed and stands still when stopped', () => {
    expect(fanAngle(1800, 1000)).toBeCloseTo(240);
    expect(fanAngle(900, 1000)).toBeCloseTo(120);
    expect(fanAngle(0, 123456)).toBe(0);
    // A 100 ms frame moves the rotor well short of a blade's symmetry, so it reads as turning.
    expect(fanAngle(3600, 100)).toBeLessThan(60);
  });

  it.each([
    ['fault wins over running', { alarm: 1 }, true, 'fault'],
    ['no alarm, running', { alarm: 0 }, true, 'run'],
    ['unbound alarm, stopped', {}, false, 'stop'],
  ])('%s', (_, values: Record<string, unknown>, on, state) => {
    expect(fanState({ on, monitoring: true, read: (r) => values[r] })).toBe(state);
  });

  it.each([
    ['running', { on: true }, RUN, 240],
    ['stopped', { on: false }, STOP, 0],
    ['fault', { on: false, values: { alarm: 1 } }, FAULT, 0],
    ['in the editor', { on: true, monitoring: false }, RUN, 0],
  ])('the axial fan %s: ring %s, rotor at %s° after a second', (_, s, ring, angle) => {
    const drawing = drawType('Fan', { now: 1000, ...s });
    expect(shapes(drawing)[1].stroke).toBe(ring);
    expect(named(drawing, 'fan-rotor')?.rotation).toBeCloseTo(angle);
  });

  it.each(['InductionFan', 'Blower', 'ExhaustFan', 'SiroccoFan', 'RoofFan', 'VentSupplyFan', 'VentExhaustFan', 'VentInductionFan', 'FanCard', 'InductionFanCard', 'HVACFanAnimated'])('%s turns only while running', (type) => {
    expect(named(drawType(type, { on: true, now: 500 }), 'fan-rotor')?.rotation).toBeGreaterThan(0);
    expect(named(drawType(type, { on: false, now: 500 }), 'fan-rotor')?.rotation).toBe(0);
  });

  it('the animated air-handler fan takes its speed from val', () => {
    expect(named(drawType('HVACFanAnimated', { on: true, now: 1000, values: { val: 900 } }), 'fan-rotor')?.rotation).toBeCloseTo(120);
  });

  it('the cards say what they show: running or stopped, or the value', () => {
    const text = (type: string, s: Parameters<typeof drawType>[1]) => named(drawType(type, s), 'card-text')?.text;
    expect(text('FanCard', { on: true })).toBe('운전');
    expect(text('FanCard', { on: false })).toBe('정지');
    expect(text('InductionFanCard', { on: true, values: { val: 12.345 } })).toBe('12.3');
    expect(text('InductionFanCard', { on: false })).toBe('---');
  });
});

describe('fire dampers: open while on, shut otherwise', () => {
  it.each([
    [true, RUN, 'thin, edge on'],
    [false, STOP, 'overlapping into a wall'],
  ])('on %s: blades %s, %s', (on, fill) => {
    const blades = inside(drawType('FireDamper', { on }), 'damper-blades').filter((p) => p.width !== undefined);
    expect(blades).toHaveLength(4);
    for (const b of blades) {
      expect(b.fill).toBe(fill);
      expect(on ? (b.height as number) < 4 : (b.height as number) > 8).toBe(true);
    }
  });

  it.each([
    [true, RUN],
    [false, STOP],
  ])('the round damper on %s: blade %s, edge on while open', (on, fill) => {
    const blade = named(drawType('CircularFireDamper', { on }), 'damper-blades')!;
    expect(blade.fill).toBe(fill);
    expect(on ? (blade.radiusX as number) < 5 : (blade.radiusX as number) > 20).toBe(true);
  });
});

describe('both themes', () => {
  const states = [{ on: true, values: { alarm: 1, sts: 1, val: 50 } }, { on: false }, { on: true, monitoring: false }];
  it.each(['Fan', 'InductionFan', 'Blower', 'ExhaustFan', 'SiroccoFan', 'RoofFan', 'FireDamper', 'CircularFireDamper', 'VentSupplyFan', 'VentExhaustFan', 'InductionFanCard', 'HVACFanAnimated', 'VentInductionFan', 'FanCard'])('%s has every colour it draws in both themes, in every state', (type) => {
    for (const dark of [false, true]) for (const s of states) expect(missingColours(drawType(type, { ...s, dark }, { useValTag: true }))).toEqual([]);
  });
});
