import { describe, expect, it } from 'vitest';
import { PALETTE } from '../catalog';
import { FAULT, RUN, STOP } from '../fans/fanDrawing';
import { drawType, missingColours, named, shapes } from '../fans/testing/probe';
import { descriptorOf } from '../registry';

const V = ['val'];
const S = ['sts'];
const SV = ['sts', 'val'];
const SVA = ['sts', 'val', 'alarm'];

describe('air conditioning: descriptors', () => {
  it('the palette group keeps the valve first, then the temperature valve and the sensors', () => {
    expect(PALETTE.find((g) => g.id === 'airConditioning')?.items.map((i) => [i.type, i.caption])).toEqual([
      ['Valve', '밸브'],
      ['TCV', '온도조절밸브'],
      ['Sensor', '온도센서'],
      ['DuctTempSensor', '덕트온도센서'],
    ]);
  });

  // type, roles, size, turns
  it.each([
    ['TCV', V, [60, 70], false],
    ['Sensor', V, [60, 60], false],
    ['DuctTempSensor', V, [60, 70], false],
    ['AHU', SVA, [160, 90], true],
    ['FCU', SVA, [120, 60], true],
    ['EHP', SVA, [110, 90], true],
    ['2WayValve', S, [60, 60], false],
    ['3WayValve', S, [60, 60], false],
    ['StevensonScreen', SV, [80, 100], false],
  ] as const)('%s: roles %j, size %j, turning %s, status list on click', (type, roles, size, turns) => {
    const d = descriptorOf(type);
    const bound = { id: 'a', type, x: 0, y: 0, tags: { [roles[0]]: 'T1' } };
    expect(d.roles(bound)).toEqual(roles);
    expect(d.size).toEqual(size);
    expect(d.click).toBe('status');
    expect(d.place(size[0], size[1])).toEqual({});
    expect(d.animates(bound)).toBe(turns);
  });
});

describe('air conditioning: drawn looks', () => {
  it.each([
    ['Sensor', true, '21.5℃'],
    ['Sensor', false, undefined],
    ['DuctTempSensor', true, '21.5℃'],
    ['DuctTempSensor', false, undefined],
  ])('%s with useValTag %s shows %s', (type, useValTag, text) => {
    expect(named(drawType(type, { values: { val: 21.5 } }, { useValTag }), 'value-text')?.text).toBe(text);
  });

  it('a sensor draws its value in its own size and colour', () => {
    expect(named(drawType('Sensor', { values: { val: 3 } }, { useValTag: true, style: { fontSize: 20, textColor: '#ff0000' } }), 'value-text')).toMatchObject({ fontSize: 20, fill: '#ff0000', text: '3.0℃' });
  });

  it.each([
    [0, 0],
    [50, 0.5],
    [100, 1],
    [250, 1],
  ])('the temperature valve at %s%% fills %s of its gauge', (val, share) => {
    const full = named(drawType('TCV', { on: true, values: { val: 100 } }), 'tcv-gauge')!.width as number;
    expect(named(drawType('TCV', { on: val > 0, values: { val } }), 'tcv-gauge')!.width).toBeCloseTo(full * share);
  });

  it.each([
    ['2WayValve', true, RUN, 2],
    ['3WayValve', false, STOP, 3],
    ['TCV', true, RUN, 2],
  ])('%s on %s: %s bodies of %s ports', (type, on, fill, ports) => {
    expect(shapes(drawType(type, { on })).filter((p) => p.fill === fill && p.closed === true)).toHaveLength(ports);
  });

  it.each([
    ['AHU', { on: true }, RUN, 240],
    ['FCU', { on: false }, STOP, 0],
    ['EHP', { on: true, values: { alarm: 1 } }, FAULT, 240],
  ])('%s in %j: edged %s, fan at %s° after a second', (type, s, edge, angle) => {
    const d = drawType(type, { now: 1000, ...s });
    expect(shapes(d)[1].stroke).toBe(edge);
    expect(named(d, 'fan-rotor')?.rotation).toBeCloseTo(angle);
  });

  it('the weather screen shows the outdoor temperature', () => {
    expect(named(drawType('StevensonScreen', { values: { val: -3.25 } }), 'value-text')?.text).toBe('-3.3℃');
  });
});

describe('both themes', () => {
  const states = [{ on: true, values: { alarm: 1, sts: 1, val: 50 } }, { on: false }, { on: true, monitoring: false }];
  it.each(['Valve', 'TCV', 'Sensor', 'DuctTempSensor', 'AHU', 'FCU', 'EHP', '2WayValve', '3WayValve', 'StevensonScreen'])('%s has every colour it draws in both themes, in every state', (type) => {
    for (const dark of [false, true]) for (const s of states) expect(missingColours(drawType(type, { ...s, dark }, { useValTag: true }))).toEqual([]);
  });
});
